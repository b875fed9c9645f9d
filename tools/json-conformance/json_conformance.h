// What the JSON conformance suite expects of a codec, shared by the `json-conformance` tool and
// the codec's tests. A file's name prefix says what a strict parser does (`y_` accept with the
// value it spells, `n_` reject, `i_` either, never a wrong value); a codec's table of exceptions
// names every file it handles against its prefix on purpose, and why. A listed file that behaves
// by its prefix after all is a failure too, so that the table never outlives its reasons.
#pragma once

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
