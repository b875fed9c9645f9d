// The public JSON conformance suite through the service codec. Which files the codec handles
// against their prefix, and why, is the table in tools/json-conformance/json_conformance.h;
// the `json-conformance` tool runs the same table as its own ctest entry.
#include "tools/json-conformance/json_conformance.h"

#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The suite lives under the directory diru::testing::sharedDirectory() returns, in
// data/json-suite.
fs::path suiteDirectory()
{
    return fs::path(diru::testing::sharedDirectory()) / "data" / "json-suite";
}

// Reads the whole file as raw bytes. Binary mode keeps newline translation from changing what the
// parser is given, and a file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct SuiteFile {
    std::string name;
    std::string bytes;
};

// Collects each .json entry of the suite directory with its contents, sorted by name so files are
// judged and reported in a stable order. With the error_code overload, a missing directory yields
// an end iterator and an empty list instead of an exception, and SetUp then reports it.
std::vector<SuiteFile> suiteFiles()
{
    std::vector<SuiteFile> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(suiteDirectory(), error))
        if (entry.path().extension() == ".json")
            files.push_back({ entry.path().filename().string(), readFile(entry.path()) });
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

class JsonConformance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files = suiteFiles();
        // More than 300 files are expected. Fewer means the suite is absent or partial, and ASSERT
        // ends the test before any file is judged.
        ASSERT_GT(m_files.size(), 300u) << "the conformance suite is missing from " << suiteDirectory();
    }

    std::vector<SuiteFile> m_files;
};

// For each file, the outcome records whether it parsed, the parser's error text, and whether the
// value survives being written and read again. judge weighs that against the file's name prefix
// and the svcExceptions table.
TEST_F(JsonConformance, EveryFileBehavesByItsPrefixOrTheTable)
{
    for (const auto& file : m_files) {
        base::SvcJsonParser parser;
        ns::Id value = parser.objectWithBytes(file.bytes);
        // roundTrips starts true so a file that does not parse is not also counted as a round-trip
        // failure; it is recomputed only for parsed values.
        json_conformance::Outcome outcome { value != nullptr, parser.error(), true };
        if (value) {
            base::SvcJsonWriter writer;
            auto written = writer.bytesWithObject(value);
            // A round trip needs the writer to succeed and a fresh parser to read its output back
            // to a value equal to the first.
            outcome.roundTrips = written && ns::isEqual(base::SvcJsonParser().objectWithBytes(*written), value);
        }
        auto verdict = json_conformance::judge(file.name, outcome, json_conformance::svcExceptions);
        EXPECT_TRUE(verdict.behaves) << file.name << ": " << verdict.note;
    }
}

// Checks the table itself: an exception naming a file the suite lacks, or giving no reason, is
// flagged.
TEST_F(JsonConformance, EveryExceptionNamesAFileOfTheSuite)
{
    for (const auto& exception : json_conformance::svcExceptions) {
        bool present = std::any_of(m_files.begin(), m_files.end(), [&](const auto& file) { return file.name == exception.file; });
        EXPECT_TRUE(present) << exception.file;
        EXPECT_FALSE(exception.reason.empty()) << exception.file;
    }
}

// Another reader compares what we read with what the file spells: every accepted file is written
// back and both texts are read there, numbers as decimals rounded to our 38 significant digits.
const char* compareScript = R"(
import decimal, json, sys
context = decimal.Context(prec=38, rounding=decimal.ROUND_HALF_UP)
def norm(v):
    if isinstance(v, dict): return ('object', {k: norm(x) for k, x in v.items()})
    if isinstance(v, list): return ('array', [norm(x) for x in v])
    if isinstance(v, bool): return ('bool', v)
    if isinstance(v, decimal.Decimal): return ('number', context.plus(v))
    return (type(v).__name__, v)
def load(path):
    with open(path, 'rb') as f:
        return norm(json.loads(f.read(), parse_float=decimal.Decimal, parse_int=decimal.Decimal))
for line in open(sys.argv[1], encoding='utf-8'):
    original, ours = line.rstrip('\n').split('\t')
    try:
        expected = load(original)
    except ValueError:
        continue  # a file this reader refuses has nothing to compare with
    if load(ours) != expected:
        print(original)
)";

// Each accepted file is written again into a temporary directory, and pairs.tsv lists the original
// and written paths. python3 then runs compareScript over the pairs, and any path it prints is a
// file whose written value differs from what it spells.
TEST_F(JsonConformance, AcceptedFilesHaveTheValueTheySpell)
{
    // Skipped rather than failed where python3 is not on the PATH.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    diru::testing::TemporaryDirectory temporary;
    fs::path work = temporary.path();
    std::ofstream(work / "compare.py") << compareScript;
    std::ofstream pairs(work / "pairs.tsv");
    size_t compared = 0;
    for (const auto& file : m_files) {
        ns::Id value = base::SvcJsonParser().objectWithBytes(file.bytes);
        if (!value)
            continue;
        auto written = base::SvcJsonWriter().bytesWithObject(value);
        // Every value the parser accepts must also be writable.
        ASSERT_TRUE(written) << file.name;
        std::ofstream(work / file.name, std::ios::binary) << *written;
        pairs << (suiteDirectory() / file.name).string() << '\t' << (work / file.name).string() << '\n';
        ++compared;
    }
    // Closed so the buffered lines are on disk before python3 reads them.
    pairs.close();
    // At least 80 accepted files are expected, so the comparison covers a real share of the suite.
    EXPECT_GT(compared, 80u);

    std::string command = "python3 " + (work / "compare.py").string() + " " + (work / "pairs.tsv").string();
    // The pipe owns the popen handle with pclose as its deleter, so it is closed even when an
    // ASSERT returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string mismatches;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get()))
        mismatches.append(buffer, n);
    // release hands the handle over so pclose runs once, here; its result carries the script's
    // exit status, which must be zero.
    EXPECT_EQ(pclose(pipe.release()), 0);
    EXPECT_EQ(mismatches, "") << "read as a different value";
}

} // namespace
