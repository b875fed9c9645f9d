// json-conformance CODEC DIR: runs every file of a JSON conformance folder through one of the
// system's JSON codecs, prints `ok NAME` or `fail NAME: why` per file and a summary, and exits 0
// when every file behaves as its prefix (or the codec's table of exceptions) says.
// A new codec adds one entry to `codecs()`.
#include "tools/json-conformance/json_conformance.h"

#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"
#include "base/json-scan/scan_json_deserializer.h"
#include "base/json-scan/scan_json_serializer.h"
#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"
#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/json/crosdksvc_json.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using json_conformance::Expectation;
using json_conformance::Outcome;

// One entry per codec: the name given as CODEC on the command line, the function that parses a
// file's bytes and tries a round trip, and the table of files whose outcome differs from their
// prefix by design.
struct Codec {
    std::string_view name;
    std::function<Outcome(std::string_view bytes)> run;
    std::span<const Expectation> exceptions;
};

// Parses the bytes; a rejection comes back as false with the parser's error and the third member
// true, since there is nothing to write back. An accepted value is written, then read again by a
// fresh parser, and the third member tells whether the two values are equal; a failed write counts
// as parsed but not round-tripped.
Outcome runSvc(std::string_view bytes)
{
    base::SvcJsonParser parser;
    ns::Id value = parser.objectWithBytes(bytes);
    if (!value)
        return { false, parser.error(), true };
    base::SvcJsonWriter writer;
    auto written = writer.bytesWithObject(value);
    if (!written)
        return { true, {}, false };
    base::SvcJsonParser reader;
    return { true, {}, ns::isEqual(value, reader.objectWithBytes(*written)) };
}

// Same shape as runSvc. The serializer's result must be ns::Data; anything else counts as a failed
// write. The error text is empty when the decoder fills in no error object.
Outcome runJsonFast(std::string_view bytes)
{
    base::jsonfast::JSONDecoder decoder;
    std::shared_ptr<ns::Error> error;
    ns::Id value = decoder.objectWithUTF8String(bytes.data(), bytes.size(), &error);
    if (!value)
        return { false, error ? error->localizedDescription() : std::string(), true };
    auto written = base::jsonfast::JFSerializer::serializeObject(value, 0, base::jsonfast::JFEncodeToData, nullptr, nullptr, {}, nullptr);
    auto data = ns::as<ns::Data>(written);
    if (!data)
        return { true, {}, false };
    return { true, {}, ns::isEqual(value, base::jsonfast::JSONDecoder().objectWithData(data)) };
}

// The bytes go in wrapped as Data. The re-read uses a new deserializer and asks for no error,
// because only equality matters there.
Outcome runJsonScan(std::string_view bytes)
{
    std::shared_ptr<ns::Error> error;
    ns::Id value = base::jsonscan::ScanJSONDeserializer().deserialize(ns::Data::withString(bytes), &error);
    if (!value)
        return { false, error ? error->localizedDescription() : std::string(), true };
    auto data = base::jsonscan::ScanJSONSerializer().serializeObject(value);
    if (!data)
        return { true, {}, false };
    return { true, {}, ns::isEqual(value, base::jsonscan::ScanJSONDeserializer().deserialize(data)) };
}

// The kit's parser reads any value (its fragment entry point); its writer writes the value back.
Outcome runKitParser(std::string_view bytes)
{
    corvo::CROSDKSVCJSONParser parser;
    ns::Id value = parser.fragmentWithString(bytes);
    // The kit parser keeps a trail of errors; the last one is the message, and the message is
    // empty when the trail is empty.
    if (!value)
        return { false, parser.errorTrace().empty() ? std::string() : parser.errorTrace().back()->localizedDescription(), true };
    auto written = corvo::CROSDKSVCJSONWriter().stringWithFragment(value);
    if (!written)
        return { true, {}, false };
    return { true, {}, ns::isEqual(value, corvo::CROSDKSVCJSONParser().fragmentWithString(written)) };
}

// The option bits reach only the first decoder. The write uses options 0 and the re-read uses a
// default-constructed decoder, so the written text is judged without the options.
Outcome runKitFast(std::string_view bytes, unsigned options)
{
    corvo::CRJSONDecoder decoder(options);
    std::shared_ptr<ns::Error> error;
    ns::Id value = decoder.objectWithUTF8String(bytes.data(), bytes.size(), &error);
    if (!value)
        return { false, error ? error->localizedDescription() : std::string(), true };
    auto data = corvo::JSONDataWithOptions(value, 0);
    if (!data)
        return { true, {}, false };
    return { true, {}, ns::isEqual(value, corvo::CRJSONDecoder().objectWithData(data)) };
}

// Built once, on the first call, as a function-local static. Its order is the order the
// unknown-codec message lists. "kit-fast" reuses the jsonfast exception table.
const std::vector<Codec>& codecs()
{
    static const std::vector<Codec> all = {
        { "svc", runSvc, json_conformance::svcExceptions },
        { "jsonfast", runJsonFast, json_conformance::jsonFastExceptions },
        { "jsonscan", runJsonScan, json_conformance::jsonScanExceptions },
        { "kit-parser", runKitParser, json_conformance::kitParserExceptions },
        { "kit-fast", [](std::string_view bytes) { return runKitFast(bytes, 0); }, json_conformance::jsonFastExceptions },
        { "kit-fast-comments", [](std::string_view bytes) { return runKitFast(bytes, 1); }, json_conformance::kitFastCommentsExceptions },
        { "kit-fast-replace", [](std::string_view bytes) { return runKitFast(bytes, 4); }, json_conformance::kitFastReplaceExceptions },
        { "kit-fast-trailing", [](std::string_view bytes) { return runKitFast(bytes, 8); }, json_conformance::kitFastTrailingExceptions },
    };
    return all;
}

// Reads in binary mode, so the codec sees the bytes exactly as stored. An empty file gives empty
// bytes and true; an open failure or a bad stream gives false.
bool readFile(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: json-conformance CODEC DIR\n");
        return 2;
    }
    std::string_view codecName = argv[1];
    // Codec names must match exactly; there is no prefix or case-insensitive match.
    auto codec = std::find_if(codecs().begin(), codecs().end(), [&](const Codec& c) { return c.name == codecName; });
    if (codec == codecs().end()) {
        std::fprintf(stderr, "json-conformance: unknown codec '%s'; known:", argv[1]);
        for (const auto& c : codecs())
            std::fprintf(stderr, " %.*s", static_cast<int>(c.name.size()), c.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }

    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The error_code overload does not throw. A missing or unreadable folder sets `error`, yields
    // no entries, and is reported below as having no .json files.
    for (const auto& entry : std::filesystem::directory_iterator(argv[2], error))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    if (error || files.empty()) {
        std::fprintf(stderr, "json-conformance: no .json files in %s\n", argv[2]);
        return 2;
    }
    // Sorted by path, so the output lists files in the same order on every run.
    std::sort(files.begin(), files.end());

    size_t failures = 0;
    size_t passed = 0;
    size_t byDesign = 0;
    for (const auto& path : files) {
        std::string name = path.filename().string();
        std::string bytes;
        json_conformance::Verdict verdict;
        // A file that cannot be read fails with its own note and never reaches the codec.
        if (!readFile(path, bytes))
            verdict = { false, "cannot read the file" };
        else
            verdict = json_conformance::judge(name, codec->run(bytes), codec->exceptions);
        if (!verdict.behaves) {
            ++failures;
            std::printf("fail %s: %s\n", name.c_str(), verdict.note.c_str());
            continue;
        }
        ++passed;
        // A verdict that behaves but carries a note passed only thanks to the exception table, and
        // is counted as by design.
        if (!verdict.note.empty()) {
            ++byDesign;
            std::printf("ok %s (by design: %s)\n", name.c_str(), verdict.note.c_str());
        } else {
            std::printf("ok %s\n", name.c_str());
        }
    }
    // Table entries for files that are not in the folder are stale too.
    for (const auto& expectation : codec->exceptions) {
        // Only the file name is compared, so table entries must name bare files, not paths.
        bool present = std::any_of(files.begin(), files.end(), [&](const auto& p) { return p.filename() == expectation.file; });
        if (!present) {
            ++failures;
            std::printf("fail %.*s: listed as an exception but not in the folder\n", static_cast<int>(expectation.file.size()), expectation.file.data());
        }
    }
    // `failures` also counts stale table entries, so `passed` plus `failures` can exceed the
    // number of files.
    std::printf("%s: %zu files, %zu ok (%zu of them by design), %zu failed\n", argv[1], files.size(), passed, byDesign, failures);
    // Any failure, stale entries included, exits 1; exit 2 is kept for usage errors and a folder
    // with no files.
    return failures == 0 ? 0 : 1;
}
