// What the JSON conformance suite expects of a codec, shared by the `json-conformance` tool and
// the codec's tests. A file's name prefix says what a strict parser does (`y_` accept with the
// value it spells, `n_` reject, `i_` either, never a wrong value); a codec's table of exceptions
// names every file it handles against its prefix on purpose, and why. A listed file that behaves
// by its prefix after all is a failure too, so that the table never outlives its reasons.
#pragma once

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace json_conformance {

struct Expectation {
    std::string_view file;
    std::string_view reason;
};

// How one codec handled one file.
struct Outcome {
    bool accepted = false;
    std::string error;      // why it was rejected
    bool roundTrips = true; // when accepted: written back and read again, the value is unchanged
};

struct Verdict {
    bool behaves = false;
    std::string note; // why it fails, or the table's reason for an expected exception
};

// The service codec reads only an object or an array at the top level; everything else in the
// suite it handles by the prefix.
inline constexpr Expectation svcExceptions[] = {
    { "y_string_space.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_false.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_int.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_negative_real.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_null.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_string.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_lonely_true.json", "top-level scalar: the service codec reads only objects and arrays" },
    { "y_structure_string_empty.json", "top-level scalar: the service codec reads only objects and arrays" },
};

// The fast decoder is strict: it rejects every n_ file. Besides top-level scalars it refuses
// code points that its reader treats as errors.
inline constexpr Expectation jsonFastExceptions[] = {
    { "y_object_escaped_null_in_key.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_escaped_noncharacter.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_last_surrogates_1_and_2.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD); this pair is U+10FFFF" },
    { "y_string_nonCharacterInUTF-8_U+10FFFF.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_nonCharacterInUTF-8_U+FFFF.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_null_escape.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_space.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_string_unicode_U+10FFFE_nonchar.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+1FFFE_nonchar.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+FDD0_nonchar.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+FFFE_nonchar.json", "the fast decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_structure_lonely_false.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_lonely_int.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_lonely_negative_real.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_lonely_null.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_lonely_string.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_lonely_true.json", "top-level scalar: the fast decoder reads only objects and arrays" },
    { "y_structure_string_empty.json", "top-level scalar: the fast decoder reads only objects and arrays" },
};

// The scanner is lenient by design: these are exactly the n_ files it accepts, and why.
inline constexpr Expectation jsonScanExceptions[] = {
    { "n_array_comma_after_close.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_array_extra_close.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_array_extra_comma.json", "trailing comma: the scanner accepts one before a closing bracket or brace" },
    { "n_array_number_and_comma.json", "trailing comma: the scanner accepts one before a closing bracket or brace" },
    { "n_multidigit_number_then_00.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_object_trailing_comma.json", "trailing comma: the scanner accepts one before a closing bracket or brace" },
    { "n_object_trailing_comment.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_object_trailing_comment_open.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_object_trailing_comment_slash_open.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_object_trailing_comment_slash_open_incomplete.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_object_with_trailing_garbage.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_string_backslash_00.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_escape_x.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_escaped_ctrl_char_tab.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_escaped_emoji.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_incomplete_surrogate_escape_invalid.json", "unknown escape: without strict escape codes the character after the backslash stands for itself; the lone surrogates become U+FFFD" },
    { "n_string_invalid_backslash_esc.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_unescaped_ctrl_char.json", "raw control byte in a string: the scanner copies string bytes as they are" },
    { "n_string_unescaped_newline.json", "raw control byte in a string: the scanner copies string bytes as they are" },
    { "n_string_unescaped_tab.json", "raw control byte in a string: the scanner copies string bytes as they are" },
    { "n_string_unicode_CapitalU.json", "unknown escape: without strict escape codes the character after the backslash stands for itself" },
    { "n_string_with_trailing_garbage.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_array_trailing_garbage.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_array_with_extra_array_close.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_close_unopened_array.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_double_array.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_number_with_trailing_garbage.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_object_followed_by_closing_object.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_object_with_trailing_garbage.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_trailing_#.json", "text after the value: the scanner reads one value and leaves the bytes after it alone" },
    { "n_structure_whitespace_formfeed.json", "form feed is white space to the scanner (the POSIX space set)" },
};

// The kit's parser, through its fragment entry point, reads scalars at the top level; it is lax by design
// about commas and white space: these are exactly the n_ files it accepts.
inline constexpr Expectation kitParserExceptions[] = {
    { "n_array_1_true_without_comma.json", "the kit parser takes commas between elements as optional" },
    { "n_array_inner_array_no_comma.json", "the kit parser takes commas between elements as optional" },
    { "n_structure_whitespace_formfeed.json", "form feed is white space to the kit parser (the POSIX space set)" },
};

// What the kit's decoder refuses in every mode but replace-bad-Unicode: U+0000 and noncharacters.
inline constexpr Expectation kitRefusedCodePoints[] = {
    { "y_object_escaped_null_in_key.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_escaped_noncharacter.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_last_surrogates_1_and_2.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD); this pair is U+10FFFF" },
    { "y_string_nonCharacterInUTF-8_U+10FFFF.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_nonCharacterInUTF-8_U+FFFF.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_null_escape.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+10FFFE_nonchar.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+1FFFE_nonchar.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+FDD0_nonchar.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
    { "y_string_unicode_U+FFFE_nonchar.json", "the kit decoder refuses U+0000 and noncharacters, escaped or raw (use the replace-bad-Unicode option to read them as U+FFFD)" },
};

// What the kit's decoder refuses in every mode: a scalar at the top level.
inline constexpr Expectation kitTopLevelScalars[] = {
    { "y_string_space.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_false.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_int.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_negative_real.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_null.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_string.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_lonely_true.json", "top-level scalar: the kit decoder reads only objects and arrays" },
    { "y_structure_string_empty.json", "top-level scalar: the kit decoder reads only objects and arrays" },
};

// One table of exceptions from several, in file order.
template <size_t... Sizes>
constexpr std::array<Expectation, (Sizes + ...)> joinExpectations(const Expectation (&... parts)[Sizes])
{
    std::array<Expectation, (Sizes + ...)> all {};
    auto next = all.begin();
    ((next = std::copy(std::begin(parts), std::end(parts), next)), ...);
    std::sort(all.begin(), all.end(), [](const Expectation& a, const Expectation& b) { return a.file < b.file; });
    return all;
}

// The kit's decoder with comments allowed: the n_ files that hold only comments where they fail,
// and the files its strict reading refuses.
inline constexpr Expectation kitCommentOnlyFaults[] = {
    { "n_object_trailing_comment.json", "comments are white space with the comment option" },
    { "n_object_trailing_comment_slash_open.json", "comments are white space with the comment option: a line comment may end with the text" },
    { "n_structure_object_with_comment.json", "comments are white space with the comment option" },
};
inline constexpr auto kitFastCommentsExceptions = joinExpectations(kitCommentOnlyFaults, kitRefusedCodePoints, kitTopLevelScalars);

// The kit's decoder replacing bad Unicode reads the refused code points as U+FFFD; only top-level
// scalars remain refused.
inline constexpr auto& kitFastReplaceExceptions = kitTopLevelScalars;

// The kit's decoder ignoring text after the value: the n_ files whose fault is only that text, and
// the files its strict reading refuses.
inline constexpr Expectation kitTrailingTextFaults[] = {
    { "n_array_comma_after_close.json", "text after the value is ignored with the trailing-text option" },
    { "n_array_extra_close.json", "text after the value is ignored with the trailing-text option" },
    { "n_object_trailing_comment.json", "text after the value is ignored with the trailing-text option" },
    { "n_object_trailing_comment_open.json", "text after the value is ignored with the trailing-text option" },
    { "n_object_trailing_comment_slash_open.json", "text after the value is ignored with the trailing-text option" },
    { "n_object_trailing_comment_slash_open_incomplete.json", "text after the value is ignored with the trailing-text option" },
    { "n_object_with_trailing_garbage.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_array_trailing_garbage.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_array_with_extra_array_close.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_double_array.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_object_followed_by_closing_object.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_object_with_trailing_garbage.json", "text after the value is ignored with the trailing-text option" },
    { "n_structure_trailing_#.json", "text after the value is ignored with the trailing-text option" },
};
inline constexpr auto kitFastTrailingExceptions = joinExpectations(kitTrailingTextFaults, kitRefusedCodePoints, kitTopLevelScalars);

inline const Expectation* findExpectation(std::span<const Expectation> table, std::string_view file)
{
    for (const auto& expectation : table)
        if (expectation.file == file)
            return &expectation;
    return nullptr;
}

inline Verdict judge(std::string_view file, const Outcome& outcome, std::span<const Expectation> exceptions)
{
    const char prefix = file.empty() ? '?' : file[0];
    if (outcome.accepted && !outcome.roundTrips)
        return { false, "accepted, but writing the value and reading it back changes it" };
    if (const Expectation* exception = findExpectation(exceptions, file)) {
        bool flipped = (prefix == 'y' && !outcome.accepted) || (prefix == 'n' && outcome.accepted);
        if (flipped)
            return { true, std::string(exception->reason) };
        return { false, "listed as an exception (" + std::string(exception->reason) + ") but behaves by its prefix" };
    }
    switch (prefix) {
    case 'y':
        if (outcome.accepted)
            return { true, {} };
        return { false, "rejected: " + outcome.error };
    case 'n':
        if (!outcome.accepted)
            return { true, {} };
        return { false, "accepted" };
    case 'i':
        return { true, {} };
    default:
        return { false, "file name has no y_, n_ or i_ prefix" };
    }
}

} // namespace json_conformance
