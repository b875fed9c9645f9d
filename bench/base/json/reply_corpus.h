// About 1 MB of generated service replies shared by the JSON benchmarks: courier lists, news
// lists and query replies with 50 progress lines each, every one in the service's envelope
// {"code":0,"msg":"","cmd":...,"time":...,"data":...}. The same seed gives the same corpus.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench_json {

// Builds all three kinds of reply from one fixed-seed Mersenne twister. Each reply therefore
// depends only on how many draws came before it, and changing the order or number of pick calls
// changes the whole corpus.
class ReplyGenerator {
public:
    std::string courierList()
    {
        std::string list;
        // pick(40) is 0 to 39, so a list holds 20 to 59 couriers.
        for (int i = 0, n = 20 + pick(40); i < n; ++i) {
            std::string name = chinese(brands, 2 + pick(2)) + pickOf(trades);
            // A comma before every entry after the first keeps the array valid JSON. The rating is
            // a whole part 0 to 4 plus one digit: pick(5) = 3 and digits(1) = "7" give 3.7.
            list += std::string(i ? "," : "") + "{\"id\":" + std::to_string(1000 + pick(9000)) + ",\"name\":\"" + name
                + "\",\"shortName\":\"" + chinese(brands, 2) + "\",\"phone\":\"400-" + digits(3) + "-" + digits(4)
                + "\",\"website\":\"http://www.example" + digits(3) + ".com/\",\"logo\":\"logo_" + digits(4)
                + ".png\",\"pinyin\":\"" + latin(6 + pick(10)) + "\",\"hot\":" + (pick(4) ? "false" : "true")
                + ",\"rating\":" + std::to_string(pick(5)) + "." + digits(1) + ",\"orders\":" + std::to_string(pick(1'000'000))
                + ",\"remark\":\"" + chinese(words, 4 + pick(12)) + "\"}";
        }
        // The total is 100 to 199 and does not depend on how many entries the list holds.
        return envelope("courierList", "{\"total\":" + std::to_string(100 + pick(100)) + ",\"list\":[" + list + "]}");
    }

    std::string newsList()
    {
        std::string list;
        for (int i = 0, n = 10 + pick(20); i < n; ++i)
            list += std::string(i ? "," : "") + "{\"id\":" + std::to_string(100000 + pick(900000)) + ",\"title\":\"" + chinese(words, 8 + pick(12))
                + "\",\"summary\":\"" + chinese(words, 30 + pick(40)) + "\\n" + chinese(words, 10) + "\",\"time\":\"" + timestamp()
                + "\",\"url\":\"http://news.example.com/" + digits(8) + ".html\",\"image\":" + (pick(3) ? "null" : "\"img/" + digits(5) + ".jpg\"")
                + "}";
        return envelope("newsList", "{\"page\":" + std::to_string(1 + pick(9)) + ",\"news\":[" + list + "]}");
    }

    std::string query()
    {
        std::string progress;
        // Always exactly 50 progress lines, each with its own timestamp and a status of 0 to 5.
        for (int i = 0; i < 50; ++i)
            progress += std::string(i ? "," : "") + "{\"time\":\"" + timestamp() + "\",\"context\":\"[" + chinese(places, 2)
                + "\xE5\xB8\x82] " + chinese(words, 6 + pick(20)) + " \xE6\xB4\xBE\xE4\xBB\xB6\xE5\x91\x98: " + chinese(brands, 3) + " "
                + digits(11) + "\",\"status\":" + std::to_string(pick(6)) + "}";
        return envelope("query", "{\"no\":\"" + latin(2) + digits(9) + "CN\",\"company\":\"" + chinese(brands, 2)
                + "\xE5\xBF\xAB\xE9\x80\x92\",\"state\":" + std::to_string(pick(4)) + ",\"signed\":" + (pick(2) ? "true" : "false")
                + ",\"weight\":" + std::to_string(pick(30)) + "." + digits(2) + ",\"progress\":[" + progress + "]}");
    }

private:
    // Chinese text from these characters (three bytes each in UTF-8).
    static constexpr std::string_view brands = "天地华宇佳吉安能德邦百世优速快捷全峰国通盛丰韵达圆申汇龙邮联捷宅急送信远成新星飞鹰金海运泰祥和永昌";
    static constexpr std::string_view places = "上海北京广州深圳杭州成都武汉南京天津重庆苏州西安长沙郑州";
    static constexpr std::string_view words = "快件已签收由本人代收到达派送中正在途中离开发往揽收营业点分拨中心转运包裹请注意查收感谢使用服务的商品订单今日新闻活动优惠";
    static inline const std::vector<std::string> trades = { "快递", "速递", "物流", "速运", "快运", "供应链" };

    // The twister's 32-bit output reduced modulo n gives 0 to n-1; n must be positive.
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    const std::string& pickOf(const std::vector<std::string>& list) { return list[static_cast<size_t>(pick(static_cast<int>(list.size())))]; }

    std::string chinese(std::string_view alphabet, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += alphabet.substr(static_cast<size_t>(pick(static_cast<int>(alphabet.size() / 3))) * 3, 3);
        return out;
    }
    std::string digits(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + pick(10));
        return out;
    }
    std::string latin(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('a' + pick(26));
        return out;
    }
    std::string timestamp()
    {
        char text[80];
        // Days stop at 28, so every month yields a real date. The text is 19 characters, well
        // inside the 80-byte buffer.
        std::snprintf(text, sizeof text, "2013-%02d-%02d %02d:%02d:%02d", 1 + pick(12), 1 + pick(28), pick(24), pick(60), pick(60));
        return text;
    }
    std::string envelope(const char* cmd, const std::string& data)
    {
        // time runs from 1364189125 to 1364289124, always a bare number, while the progress times
        // are quoted strings.
        return std::string("{\"code\":0,\"msg\":\"\",\"cmd\":\"") + cmd + "\",\"time\":" + std::to_string(1364189125 + pick(100000)) + ",\"data\":" + data + "}";
    }

    // Fixed seed: the same corpus comes out on every run and in every benchmark program.
    std::mt19937 m_random { 20130325 };
};

struct Corpus {
    std::vector<std::string> replies;
    size_t bytes = 0;
};

inline const Corpus& corpus()
{
    // A function-local static, so the corpus is generated once per process, on the first call.
    static const Corpus corpus = [] {
        Corpus c;
        ReplyGenerator generator;
        // Stops after the first reply that brings the total to 1,000,000 bytes or more, so the
        // corpus is slightly over 1 MB. i % 3 rotates courier list, news list and query.
        for (int i = 0; c.bytes < 1'000'000; ++i) {
            c.replies.push_back(i % 3 == 0 ? generator.courierList() : i % 3 == 1 ? generator.newsList() : generator.query());
            c.bytes += c.replies.back().size();
        }
        return c;
    }();
    return corpus;
}

} // namespace bench_json
