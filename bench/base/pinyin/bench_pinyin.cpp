// pinyinString over 3,000 generated courier company names: two or three Chinese characters
// for the brand, now and then a Latin prefix or a number, a place, and a trade word.
#include "base/pinyin/pinyin_string.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::shared_ptr<ns::String>> courierNames()
{
    // UTF-8 text split into characters (every character here is three bytes).
    auto characters = [](std::string_view text) {
        std::vector<std::string> out;
        for (size_t i = 0; i + 3 <= text.size(); i += 3)
            out.emplace_back(text.substr(i, 3));
        return out;
    };
    const auto brand = characters("天地华宇佳吉安能德邦百世优速快捷全峰国通盛丰韵达圆申汇龙邮联捷宅急送信远成新星飞鹰金海运泰祥和永昌");
    const std::vector<std::string> places = { "", "", "", "上海", "北京", "广州", "深圳", "杭州", "成都", "武汉", "香港", "国际" };
    const std::vector<std::string> trades = { "快递", "速递", "物流", "速运", "快运", "货运", "供应链", "快递有限公司", "国际物流" };
    const std::vector<std::string> prefixes = { "", "", "", "", "", "", "E", "Top ", "Fast", "Go " };

    std::mt19937 generator(3000);
    auto pick = [&](const auto& list) -> const std::string& { return list[generator() % list.size()]; };
    std::vector<std::shared_ptr<ns::String>> names;
    for (int i = 0; i < 3000; ++i) {
        std::string name = pick(prefixes) + pick(places);
        for (unsigned n = 2 + generator() % 2; n > 0; --n)
            name += pick(brand);
        if (generator() % 10 == 0)
            name += std::to_string(generator() % 100);
        name += pick(trades);
        names.push_back(ns::str(name));
    }
    return names;
}

void BM_PinyinStringCourierNames(benchmark::State& state)
{
    const auto names = courierNames();
    for (auto _ : state) {
        for (const auto& name : names)
            benchmark::DoNotOptimize(base::pinyinString(*name));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

} // namespace

BENCHMARK(BM_PinyinStringCourierNames);
