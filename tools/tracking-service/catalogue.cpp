/*
 * Serves a fixed catalogue of couriers, news sections and deals as JSON built from constexpr
 * tables, so each reply is the same on every run. Couriers are looked up by exact exid and listed
 * in two groups: forwarding ones and all the rest. News is answered as an index of sections plus,
 * per section id, its article list; link sections have no list. Deals are generated from their
 * numeric id alone, with the cursor functions dealPage, dealsNewerThan and dealExists all working
 * on the same id range. No function changes shared state, so the calls need no particular order.
 */
#include "tools/tracking-service/catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace tracking {

namespace {

using K = CourierKind;

// clang-format off
constexpr Courier kCouriers[] = {
    // Domestic
    { "xunchi",    "迅驰速运",   K::Domestic, "时效快递",     "400-820-3311", "http://www.xunchi.test",    "全国直营网络，省会城市次日达，支持上门取件。", "#D9362B", true,  true,  true,  "", nullptr },
    { "anda",      "安达快递",   K::Domestic, "经济快递",     "400-620-1166", "http://www.anda56.test",    "网点覆盖全国县级以上城市，价格实惠。",         "#1F6FB2", true,  true,  true,  "", nullptr },
    { "shunhe",    "顺和快运",   K::Domestic, "大件快运",     "400-101-5588", "http://www.shunhe.test",    "专注大件与家具家电配送，送货上楼。",           "#2E7D32", true,  false, false, "", nullptr },
    { "zhongbang", "中邦物流",   K::Domestic, "公路零担",     "400-886-2020", "http://www.zhongbang.test", "干线零担与整车运输，支持代收货款。",           "#5D4037", true,  false, false, "", nullptr },
    { "hongyun",   "鸿运快递",   K::Domestic, "电商快递",     "400-710-8899", "http://www.hongyun.test",   "电商件专线，仓配一体。",                       "#F57C00", true,  false, true,  "", nullptr },
    { "jietong",   "捷通速递",   K::Domestic, "同城与省际",   "400-661-3030", "http://www.jietong.test",   "同城当日达，省际隔日达。",                     "#00838F", true,  true,  false, "", nullptr },
    { "tianyu",    "天宇快递",   K::Domestic, "经济快递",     "400-990-1234", "http://www.tianyu.test",    "覆盖华东、华南主要城市。",                     "#3949AB", true,  false, false, "", nullptr },
    { "baichuan",  "百川物流",   K::Domestic, "仓储配送",     "400-665-7070", "http://www.baichuan.test",  "仓储、分拣与配送一站式服务。",                 "#6A1B9A", true,  false, false, "", nullptr },
    { "kuaijieda", "快捷达",     K::Domestic, "时效快递",     "400-833-5656", "http://www.kjd.test",       "限时送达，超时赔付。",                         "#C62828", true,  false, true,  "", nullptr },
    { "jinsheng",  "金盛速运",   K::Domestic, "贵重物品",     "400-818-6868", "http://www.jinsheng.test",  "贵重物品保价运输，全程监控。",                 "#B8860B", true,  false, false, "", nullptr },
    { "huayou",    "华邮速递",   K::Domestic, "邮政速递",     "400-118-5185", "http://www.huayou.test",    "邮政网络，乡镇均可送达。",                     "#007A3D", true,  true,  true,  "", nullptr },
    { "zhonghe",   "众合快运",   K::Domestic, "区域快运",     "400-602-4545", "http://www.zhonghe.test",   "西南地区区域快运。",                           "#795548", false, false, false, "", nullptr },
    { "hongda",    "宏达快递",   K::Domestic, "经济快递",     "400-622-7799", "http://www.hongda.test",    "华北地区网点密集。",                           "#0277BD", true,  false, false, "", nullptr },
    { "qingniao",  "青鸟速递",   K::Domestic, "电商快递",     "400-700-5050", "http://www.qingniao.test",  "电商退换货上门取件。",                         "#00897B", true,  false, false, "", nullptr },
    { "haihong",   "海鸿物流",   K::Domestic, "沿海专线",     "400-655-3131", "http://www.haihong.test",   "沿海城市专线运输。",                           "#455A64", false, false, false, "", nullptr },
    { "feiying",   "飞鹰快递",   K::Domestic, "航空快递",     "400-887-6600", "http://www.feiying.test",   "航空干线，跨省次日达。",                       "#283593", true,  false, true,  "", nullptr },
    { "dongfang",  "东方快运",   K::Domestic, "经济快递",     "400-615-2288", "http://www.dongfang.test",  "东北地区网点覆盖完善。",                       "#AD1457", true,  false, false, "", nullptr },
    { "quanchi",   "全驰速递",   K::Domestic, "时效快递",     "400-100-0909", "http://www.quanchi.test",   "全国主要城市隔日达。",                         "#EF6C00", true,  false, false, "", nullptr },
    { "yueda",     "悦达同城",   K::Domestic, "同城配送",     "400-601-3388", "http://www.yueda.test",     "同城两小时达，鲜花蛋糕专送。",                 "#E91E63", false, false, false, "", nullptr },
    { "chengji",   "城际快递",   K::Domestic, "省际快递",     "400-609-1717", "http://www.chengji.test",   "长三角、珠三角城际快线。",                     "#1565C0", true,  false, false, "", nullptr },
    { "guangxin",  "广信物流",   K::Domestic, "公路零担",     "400-628-4040", "http://www.guangxin.test",  "华南公路零担与整车。",                         "#558B2F", false, false, false, "", nullptr },
    { "yunfeng",   "云峰快递",   K::Domestic, "经济快递",     "400-680-2626", "http://www.yunfeng.test",    "网购包裹经济型配送。",                         "#5E35B1", true,  false, false, "", nullptr },
    // Foreign
    { "huanqiu",   "环球速运",   K::Foreign,  "国际快递",     "400-810-9090", "http://www.huanqiu-express.test", "覆盖两百多个国家和地区的国际快递。",   "#8E24AA", true,  true,  false, "service@huanqiu-express.test", nullptr },
    { "taipingyang","太平洋快递", K::Foreign,  "美洲专线",     "400-820-7272", "http://www.pacific-ex.test", "中美、中加航空专线。",                        "#0D47A1", true,  false, false, "cs@pacific-ex.test",          nullptr },
    { "beijixing", "北极星国际", K::Foreign,  "欧洲专线",     "400-650-1818", "http://www.polaris-intl.test", "欧洲小包与专线，清关代理。",              "#263238", true,  false, false, "help@polaris-intl.test",      nullptr },
    { "lanjing",   "蓝鲸国际物流", K::Foreign, "海运拼箱",     "400-690-5252", "http://www.bluewhale-log.test", "国际海运拼箱与整箱。",                   "#01579B", true,  false, false, "sea@bluewhale-log.test",      nullptr },
    { "ouya",      "欧亚快运",   K::Foreign,  "中欧班列",     "400-670-3838", "http://www.eurasia-ex.test", "铁路中欧班列小包。",                           "#4E342E", true,  false, false, "rail@eurasia-ex.test",        nullptr },
    { "huanyu",    "寰宇速递",   K::Foreign,  "国际快递",     "400-611-2525", "http://www.huanyu.test",    "日韩、东南亚次日达。",                         "#C2185B", true,  false, false, "service@huanyu.test",         nullptr },
    { "xingqiao",  "星桥国际",   K::Foreign,  "澳新专线",     "400-630-4646", "http://www.starbridge.test", "澳大利亚、新西兰专线。",                      "#00695C", true,  false, false, "au@starbridge.test",          nullptr },
    { "yuanhang",  "远航国际快递", K::Foreign, "国际小包",     "400-640-8181", "http://www.voyage-ex.test", "跨境电商国际小包。",                           "#F9A825", true,  false, false, "parcel@voyage-ex.test",       nullptr },
    { "nanshizi",  "南十字快运", K::Foreign,  "南美专线",     "400-660-9393", "http://www.southcross.test", "巴西、阿根廷专线。",                          "#6D4C41", false, false, false, "sa@southcross.test",          nullptr },
    // Forwarding
    { "haitao",    "海淘转运",   K::Forwarding, "美国转运",   "400-850-1212", "http://www.haitao-zy.test", "美国免税州仓库，合箱分箱。",                   "#FF5722", true,  true,  false, "kefu@haitao-zy.test",   "首磅 $5.5，续磅 $3.2" },
    { "caihong",   "彩虹转运",   K::Forwarding, "美国转运",   "400-851-3434", "http://www.rainbow-zy.test", "俄勒冈仓，包税线路。",                        "#7B1FA2", true,  false, false, "kefu@rainbow-zy.test",  "首磅 $6，续磅 $3.5" },
    { "sugou",     "速购转运",   K::Forwarding, "日本转运",   "400-852-5656", "http://www.sugou-zy.test",  "日本东京仓，EMS 与海运可选。",                 "#D84315", true,  false, false, "kefu@sugou-zy.test",    "首重 ¥38/0.5kg" },
    { "jingyu",    "鲸鱼转运",   K::Forwarding, "德国转运",   "400-853-7878", "http://www.whale-zy.test",  "德国仓，奶粉专线。",                           "#0288D1", true,  false, false, "kefu@whale-zy.test",    nullptr },
    { "kuayang",   "跨洋转运",   K::Forwarding, "英国转运",   "400-854-9090", "http://www.kuayang.test",   "英国仓，直邮与转运。",                         "#303F9F", true,  false, false, "kefu@kuayang.test",     "首重 £6/kg" },
    { "yilu",      "一路转运",   K::Forwarding, "美国转运",   "400-855-2323", "http://www.yilu-zy.test",   "新泽西仓，免费拍照验货。",                     "#388E3C", true,  false, false, "kefu@yilu-zy.test",     "首磅 $5，续磅 $3" },
    { "feiyu",     "飞鱼转运",   K::Forwarding, "澳洲转运",   "400-856-4545", "http://www.flyfish-zy.test", "悉尼仓，保健品专线。",                        "#0097A7", true,  false, false, "kefu@flyfish-zy.test",  nullptr },
    { "xingchen",  "星辰转运",   K::Forwarding, "韩国转运",   "400-857-6767", "http://www.xingchen-zy.test", "首尔仓，化妆品专线。",                       "#C0CA33", false, false, false, "kefu@xingchen-zy.test", "首重 ¥30/kg" },
    { "chengzi",   "橙子转运",   K::Forwarding, "美国转运",   "400-858-8989", "http://www.orange-zy.test", "特拉华仓，电子产品专线。",                     "#FB8C00", true,  false, false, "kefu@orange-zy.test",   "首磅 $5.8，续磅 $3.3" },
};

// One article of a news section. newsItemsJson builds its link from its position in the array, so
// inserting an article changes the link of every later one.
struct NewsItem {
    const char* title;
    const char* text;
};

// One row of the news index. sid is both the value clients send back as sub_id and the path part
// of the section's image and article links.
struct NewsSection {
    const char* sid;
    const char* title;
    const char* text;
    const char* color;
    bool bold;
    const char* directUrl;  // a section that is a link has no article list
    // Views a constexpr NewsItem array that lives for the whole program. It is empty for link
    // sections, which newsItemsJson answers with nullopt.
    std::span<const NewsItem> items;
};

// Article arrays reach clients only through kSections; an array not named there is never served.
constexpr NewsItem kShippingGuide[] = {
    { "寄件前如何包装易碎品", "气泡膜包裹、箱内填充，外箱注明“易碎”。" },
    { "哪些物品不能寄递", "易燃易爆、液体、锂电池等物品的寄递规定。" },
    { "快递保价怎么选", "按物品实际价值保价，丢失损坏按保价金额赔付。" },
    { "上门取件的预约时间", "多数快递公司支持两小时内上门。" },
    { "寄件运费如何计算", "首重加续重，体积大的轻泡件按体积重量计费。" },
    { "面单信息填写要点", "收件人电话与详细地址务必准确。" },
};

constexpr NewsItem kCourierNews[] = {
    { "春节期间各快递公司停运安排", "多数公司腊月二十八起陆续停止揽收，正月初六恢复。" },
    { "双十一包裹量创新高", "各转运中心启用临时分拣线，时效略有延迟。" },
    { "多地试点智能快递柜", "取件码短信通知，二十四小时自助取件。" },
    { "快递实名收寄全面实施", "寄件需出示有效身份证件。" },
    { "部分地区因天气原因派送延迟", "暴雪天气影响华北地区公路运输。" },
    { "航空快递新增夜航线路", "华东至西南次日达覆盖更多城市。" },
    { "农村快递网点建设加快", "乡镇快递服务站覆盖率持续提高。" },
    { "电子面单使用率提升", "电子面单让揽收与分拣更快更准。" },
};

constexpr NewsItem kConsumerRights[] = {
    { "快递丢件如何索赔", "保留寄件凭证，先与快递公司协商，协商不成可向邮政管理部门申诉。" },
    { "签收前请先验货", "外包装破损可当场拒收并要求快递员备注。" },
    { "被代签收怎么办", "联系派件网点核实，必要时投诉。" },
    { "快递延误能否获赔", "承诺时效的服务延误可申请运费减免。" },
    { "个人信息保护小贴士", "丢弃快递盒前请涂抹面单信息。" },
};

constexpr NewsItem kOverseasTips[] = {
    { "新手海淘全流程", "注册转运、填写仓库地址、下单、合箱、申报、清关。" },
    { "个人物品进境税率一览", "不同类别物品的行邮税率。" },
    { "如何选择转运公司", "看仓库位置、线路时效、价格与口碑。" },
    { "包裹被税了怎么办", "按海关通知缴税后即可放行。" },
    { "合箱与分箱的技巧", "合箱省运费，分箱降低被税概率。" },
    { "海淘退货指南", "国际退货运费高，下单前看清退换政策。" },
};

// The index reply keeps this order. Section ids are matched as exact strings, so "101" and "0101"
// are different ids.
constexpr NewsSection kSections[] = {
    { "101", "寄件指南", "包装、计费与寄件须知", "#E64A19", true,  nullptr, kShippingGuide },
    { "102", "快递资讯", "行业动态与停运通知",   "#1976D2", false, nullptr, kCourierNews },
    { "103", "网购维权", "丢件、破损与索赔",     "#388E3C", false, nullptr, kConsumerRights },
    { "104", "海淘攻略", "转运、清关与税费",     "#7B1FA2", false, nullptr, kOverseasTips },
    { "105", "常见问题", "使用帮助与意见反馈",   "#616161", false, "http://help.diru.test/faq.html", {} },
};

// One deal text that dealJson reuses in a cycle. price is sent as text with its currency sign and
// is never parsed.
struct DealTemplate {
    const char* title;
    const char* intro;
    const char* price;
    const char* source;
};

// Twelve templates serve thirty-six deals, so each template appears three times, twelve ids apart.
constexpr DealTemplate kDealTemplates[] = {
    { "【包邮】加厚气泡膜 50cm×50m", "打包必备，防震防压。", "$4.99", "优品汇" },
    { "【限时特惠】瓦楞纸箱 10 只装", "三层加硬，搬家寄件都合适。", "$3.20", "云购商城" },
    { "【新品】便携电子秤 40kg", "寄件前称重，运费心中有数。", "$5.66", "乐享购" },
    { "【秒杀】透明封箱胶带 6 卷", "高粘不易断。", "¥12.90", "优品汇" },
    { "【包邮】不干胶打印标签纸 500 张", "热敏纸，免碳带。", "$4.29", "云购商城" },
    { "【特价】旅行收纳袋 7 件套", "衣物分类收纳，出行更整洁。", "$6.31", "乐享购" },
    { "【满减】保温快递箱 20L", "生鲜寄递保冷 24 小时。", "$9.39", "鲜到家" },
    { "【包邮】防水快递袋 100 个", "加厚防撕，自带封口胶。", "$10", "优品汇" },
    { "【限量】多功能拆箱刀", "安全回缩刀片。", "¥9.90", "乐享购" },
    { "【新品】行李箱 20 寸登机箱", "万向轮，海关锁。", "$48.38", "云购商城" },
    { "【特惠】海淘奶粉 3 罐装", "转运直邮，包税到家。", "$79.99", "海外优选" },
    { "【包邮】手持热敏打印机", "手机蓝牙打印电子面单。", "$27.18", "乐享购" },
};
// clang-format on

constexpr int64_t kFirstDealId = 1001;
// Deal ids run from kFirstDealId to kFirstDealId + kDealCount - 1, that is 1001 to 1036. dealJson,
// dealPage, dealsNewerThan and dealExists all derive their bounds from these two constants.
constexpr int64_t kDealCount = 36;
// The most deals one dealPage reply holds, so 36 deals give pages of 10, 10, 10 and 6.
constexpr int64_t kDealPageSize = 10;
// Deals are dated back from a fixed moment so that replies do not depend on the day.
constexpr int64_t kNewestDealTime = 1356969600; // 2013-01-01 00:00 +08:00

// A courier's KK group numbers, fixed by its id: eight or nine digits, and for about one courier
// in three a second group after a comma, as the courier detail splits them.
std::string kkOf(const char* exid)
{
    // h starts from a fixed seed and each byte is folded in by xor and then multiply. The same
    // exid therefore always gives the same groups, and different exids almost always differ.
    uint64_t h = 0xCBF29CE484222325ULL;
    for (const char* c = exid; *c; ++c)
        h = (h ^ static_cast<unsigned char>(*c)) * 0x100000001B3ULL;
    // Each call mixes the captured h further before taking digits, so a second group differs from
    // the first, and the order of the calls fixes the result.
    auto group = [&h] {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 32;
        // The low bit picks the length. An odd h gives digits = 100000000 and a value from
        // 100000000 to 999999999, which is nine digits; an even h gives eight digits. The added
        // remainder is below 9 × digits, so the value never reaches the next power of ten.
        uint64_t digits = h % 2 ? 100000000 : 10000000;
        return std::to_string(digits + (h >> 8) % (9 * digits));
    };
    std::string kk = group();
    // Tested after the first group has mixed h, so about one hash in three adds a second group,
    // joined by a comma with no space.
    if ((h >> 40) % 3 == 0)
        kk += "," + group();
    return kk;
}

// Builds one deal from its id alone, using template index (id - 1001) % 12. For example, id 1013
// reuses the first template but gets its own gid, images and link.
nlohmann::json dealJson(int64_t id)
{
    const auto& t = kDealTemplates[static_cast<size_t>(id - kFirstDealId) % std::size(kDealTemplates)];
    std::string ids = std::to_string(id);
    // update_time steps back 5400 seconds (ninety minutes) for each id below the newest. Id 1036
    // gets kNewestDealTime, and id 1001 gets it minus 35 × 5400 = 189000 seconds.
    return {
        { "gid", ids }, // clients compare gids as integers
        { "id", id },
        { "title", t.title },
        { "intro", t.intro },
        { "simg", "http://img.diru.test/deals/" + ids + "_s.jpg" },
        { "bimg", "http://img.diru.test/deals/" + ids + "_b.jpg" },
        { "price", t.price },
        { "update_time", kNewestDealTime - (kFirstDealId + kDealCount - 1 - id) * 5400 },
        { "purl", "http://deals.diru.test/item/" + ids + ".html" },
        { "source", t.source },
    };
}

} // namespace

// The span views the static table, so it stays valid for the program's life and keeps the table's
// order: domestic, then foreign, then forwarding.
std::span<const Courier> couriers()
{
    return kCouriers;
}

// Linear scan with exact, case-sensitive comparison. It returns the address of the static entry,
// or nullptr when no exid matches, so a capitalised id finds nothing.
const Courier* findCourier(std::string_view exid)
{
    for (const auto& courier : kCouriers) {
        if (exid == courier.exid)
            return &courier;
    }
    return nullptr;
}

// Flags are sent as 0 or 1, state is always 1 and extra is always empty. A courier without a price
// gets JSON null, while email stays an empty string for couriers that have none. kk is recomputed
// on each call but always comes out the same.
nlohmann::json courierJson(const Courier& c)
{
    return {
        { "queryable", c.queryable ? 1 : 0 },
        { "exid", c.exid },
        { "name", c.name },
        { "url", c.url },
        { "logo_url", std::string("http://img.diru.test/logo/") + c.exid + ".png" },
        { "desc", c.desc },
        { "tel", c.tel },
        { "hasqr", c.hasqr ? 1 : 0 },
        { "extra", "" },
        { "subtitle", c.subtitle },
        { "type", static_cast<int>(c.kind) },
        { "kk", kkOf(c.exid) },
        { "price", c.price ? nlohmann::json(c.price) : nlohmann::json(nullptr) },
        { "state", 1 },
        { "email", c.email },
        { "color", c.color },
        { "isbold", c.bold ? 1 : 0 },
    };
}

// With true, only forwarding couriers are listed. With false, domestic and foreign couriers come
// together. Both keep table order.
nlohmann::json courierListJson(bool forwarding)
{
    auto items = nlohmann::json::array();
    for (const auto& courier : kCouriers) {
        if ((courier.kind == CourierKind::Forwarding) == forwarding)
            items.push_back(courierJson(courier));
    }
    return items;
}

// Every section is listed, link sections included. direct_url is null for article sections and
// holds the link for the others, which is how a client can tell that there are no items to ask
// for.
nlohmann::json newsSectionsJson()
{
    auto sections = nlohmann::json::array();
    for (const auto& s : kSections) {
        sections.push_back({
            { "sub_id", s.sid },
            { "title", s.title },
            { "text", s.text },
            { "img", std::string("http://img.diru.test/info/") + s.sid + ".png" },
            { "direct_url", s.directUrl ? nlohmann::json(s.directUrl) : nlohmann::json(nullptr) },
            { "color", s.color },
            { "isbold", s.bold ? 1 : 0 },
        });
    }
    return sections;
}

// Returns nullopt both for an unknown id and for a link section, so "105" is answered the same way
// as "999".
std::optional<nlohmann::json> newsItemsJson(std::string_view sectionId)
{
    for (const auto& s : kSections) {
        if (sectionId != s.sid || s.items.empty())
            continue;
        auto items = nlohmann::json::array();
        // n counts articles from 1. The first article takes the section's colour and is bold, the
        // rest are #333333 and plain, and each link ends in sid/n.html, for example 101/3.html for
        // the third guide article.
        int n = 0;
        for (const auto& item : s.items) {
            ++n;
            items.push_back({
                { "sub_id", s.sid },
                { "title", item.title },
                { "text", item.text },
                { "img", "" },
                { "direct_url", std::string("http://news.diru.test/") + s.sid + "/" + std::to_string(n) + ".html" },
                { "color", n == 1 ? s.color : "#333333" },
                { "isbold", n == 1 ? 1 : 0 },
            });
        }
        return items;
    }
    return std::nullopt;
}

// belowId is an exclusive cursor: 0 or less starts at the newest id. For example, belowId 0 gives
// 1036 down to 1027, belowId 1027 gives 1026 down to 1017, and belowId 1007 gives the last six
// ids, 1006 to 1001. A cursor above 1037 is clamped to start at the newest id.
DealPage dealPage(int64_t belowId)
{
    int64_t newest = kFirstDealId + kDealCount - 1;
    int64_t start = belowId > 0 ? std::min(belowId - 1, newest) : newest;
    DealPage page { nlohmann::json::array(), 0 };
    // Ids go downwards and stop either at a full page or below the first id.
    for (int64_t id = start; id >= kFirstDealId && static_cast<int64_t>(page.items.size()) < kDealPageSize; --id) {
        page.items.push_back(dealJson(id));
        // After the loop, minId holds the smallest id on the page, which is the cursor for the
        // next page. It stays 0 when the page is empty, as with belowId 1001.
        page.minId = id;
    }
    return page;
}

// Counts the ids above seenId. For example, 1030 gives 6, 0 or any negative value gives all 36,
// and 1036 or more gives 0.
int64_t dealsNewerThan(int64_t seenId)
{
    int64_t newest = kFirstDealId + kDealCount - 1;
    if (seenId >= newest)
        return 0;
    return newest - std::max(seenId, kFirstDealId - 1);
}

// Accepts ASCII digits only, with no sign or spaces, and leading zeros pass, so "01005" exists.
// The bound is checked before each multiply, which keeps id at or below 10379, so a long digit
// string cannot overflow and is refused instead.
bool dealExists(std::string_view gid)
{
    if (gid.empty())
        return false;
    int64_t id = 0;
    for (char c : gid) {
        if (c < '0' || c > '9' || id > kFirstDealId + kDealCount)
            return false;
        id = id * 10 + (c - '0');
    }
    return id >= kFirstDealId && id < kFirstDealId + kDealCount;
}

} // namespace tracking
