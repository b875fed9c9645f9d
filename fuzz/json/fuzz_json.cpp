// The service JSON codec on arbitrary bytes. Beyond "no crash": a document fed in two pieces
// must end exactly as when fed whole (same status, same error), and whatever parses must write
// back, compact and indented, to text that parses to an equal value.
#include "fuzz/fuzz_check.h"
#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzz_support::check;

struct Outcome {
    base::SvcJsonStreamParser::Status status;
    std::string error;
    ns::Id value;
};

Outcome parseInPieces(const uint8_t* data, size_t size, size_t split)
{
    base::SvcJsonStreamParserAccumulator accumulator;
    base::SvcJsonStreamParserAdapter adapter;
    adapter.setDelegate(&accumulator);
    base::SvcJsonStreamParser parser;
    parser.setDelegate(&adapter);
    auto status = parser.parse(data, split);
    if (status != base::SvcJsonStreamParser::Error)
        status = parser.parse(data + split, size - split);
    return { status, parser.error(), accumulator.value() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<uint8_t> input(data, data + size);
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());

    base::SvcJsonParser parser;
    ns::Id value = parser.objectWithBytes(text);

    Outcome whole = parseInPieces(input.data(), input.size(), input.size());
    Outcome pieces = parseInPieces(input.data(), input.size(), input.size() / 2);
    check(whole.status == pieces.status);
    if (whole.status == base::SvcJsonStreamParser::Error)
        check(whole.error == pieces.error && whole.error == parser.error());
    if (whole.status == base::SvcJsonStreamParser::Complete)
        check(ns::isEqual(whole.value, pieces.value));
    check((value != nullptr) == (whole.status == base::SvcJsonStreamParser::Complete));
    if (!value)
        return 0;
    check(ns::isEqual(value, whole.value));

    for (bool humanReadable : { false, true }) {
        base::SvcJsonWriter writer;
        writer.setHumanReadable(humanReadable);
        auto written = writer.bytesWithObject(value);
        check(written.has_value());
        base::SvcJsonParser reader;
        ns::Id again = reader.objectWithBytes(*written);
        check(again && ns::isEqual(value, again));
    }
    return 0;
}
