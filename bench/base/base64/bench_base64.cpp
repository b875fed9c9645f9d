// Base64 of 1 MB, ours side by side with OpenSSL's EVP_EncodeBlock/EVP_DecodeBlock. The
// "Data" cases include sizing and allocating the result, as callers use the codec; the
// "Worker" cases write into a buffer made beforehand, as the OpenSSL cases do.
#include "base/base64/base64_codec.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

using base::Base64Codec;

namespace {

// 1 MiB, 1,048,576 bytes: every case reports this count per iteration. The decoding cases
// therefore count decoded bytes, not the longer encoded text.
constexpr size_t Size = 1 << 20;

const std::shared_ptr<ns::Data>& plain()
{
    // Built on the first call only, from a fixed-seed generator. Every run and every case codes
    // the same bytes, each one the low byte of a generator draw.
    static const auto data = [] {
        std::mt19937 generator(7);
        std::vector<uint8_t> bytes(Size);
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(generator());
        return ns::Data::create(std::move(bytes));
    }();
    return data;
}

const std::shared_ptr<ns::Data>& encoded()
{
    // The encoding of plain(), made once. The decoding cases reuse it, so no encoding work falls
    // into their timed loops.
    static const auto data = Base64Codec::encodeData(plain());
    return data;
}

void BM_EncodeData(benchmark::State& state)
{
    // plain() is first called before the loop, so making the input is never timed.
    const auto& input = plain(); // made before the timing starts
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64Codec::encodeData(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void BM_EncodeWorker(benchmark::State& state)
{
    // Sized once with the codec's own length rule, passing true as the encode call below does.
    // Only the encoding itself is timed.
    std::vector<char> out(Base64Codec::encodedLength(Size, true));
    const auto& input = plain();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64Codec::baseEncode(input->bytes(), Size, out.data(), out.size(), Base64Codec::StandardCharset, true));
        // Makes the writes into out count as observed, so the compiler cannot drop an encode whose
        // only lasting effect is on that buffer.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void BM_OpenSSLEncodeBlock(benchmark::State& state)
{
    // One byte more than the codec's length, for the NUL that EVP_EncodeBlock writes after its
    // output.
    std::vector<unsigned char> out(Base64Codec::encodedLength(Size, true) + 1);
    const auto& input = plain();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), input->bytes(), static_cast<int>(Size)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void BM_DecodeData(benchmark::State& state)
{
    const auto& input = encoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64Codec::decodeData(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void BM_DecodeWorker(benchmark::State& state)
{
    // Sized from the encoded length by the codec's rule, so the buffer is made once, before
    // timing.
    std::vector<uint8_t> out(Base64Codec::decodedLength(encoded()->length()));
    for (auto _ : state) {
        // encoded() only returns its static after the first call, so calling it inside the loop
        // adds no coding work.
        benchmark::DoNotOptimize(Base64Codec::baseDecode(reinterpret_cast<const char*>(encoded()->bytes()), encoded()->length(), out.data(), out.size(), Base64Codec::standardDecodeTable(), true));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void BM_OpenSSLDecodeBlock(benchmark::State& state)
{
    std::vector<unsigned char> out(Base64Codec::decodedLength(encoded()->length()));
    for (auto _ : state) {
        // Decodes the same text as BM_DecodeWorker into a buffer of the same size. Both sides do
        // the same work per pass.
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), encoded()->bytes(), static_cast<int>(encoded()->length())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

} // namespace

BENCHMARK(BM_EncodeData);
BENCHMARK(BM_EncodeWorker);
BENCHMARK(BM_OpenSSLEncodeBlock);
BENCHMARK(BM_DecodeData);
BENCHMARK(BM_DecodeWorker);
BENCHMARK(BM_OpenSSLDecodeBlock);
