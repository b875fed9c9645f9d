/*
 * Generates each shipment's tracking story deterministically. Tracker::hash folds the courier id,
 * the number, the seed and a salt into 64 bits; a Draw steps that value through mix to pick
 * cities, staff and digits; and route() turns those picks into lines that end with delivery.
 * revealedAt and spacing use the same hash with other salts, so a given seed and number always
 * give the same route, the same reveal counts and the same spacing. shipmentStatus maps how many
 * lines are visible to the status the client reads.
 */
#include "tools/tracking-service/progress.h"

#include <array>

namespace tracking {

namespace {

// Each city has exactly three districts, and the code indexes them with next() % 3.
struct City {
    const char* name;
    std::array<const char*, 3> districts;
};

// The order of this list matters. Draws index into it, and the Domestic fallback takes the next
// entry, so reordering or extending it changes every story for a given seed.
constexpr City kCities[] = {
    { "上海", { "浦东", "徐汇", "闵行" } },
    { "北京", { "朝阳", "海淀", "丰台" } },
    { "广州", { "天河", "越秀", "白云" } },
    { "深圳", { "南山", "福田", "宝安" } },
    { "杭州", { "西湖", "滨江", "余杭" } },
    { "成都", { "武侯", "锦江", "高新" } },
    { "武汉", { "洪山", "江汉", "武昌" } },
    { "南京", { "鼓楼", "玄武", "江宁" } },
    { "西安", { "雁塔", "碑林", "未央" } },
    { "重庆", { "渝中", "江北", "沙坪坝" } },
};
constexpr const char* kHubs[] = { "郑州", "长沙", "济南", "合肥", "南昌" };
constexpr const char* kForeignCities[] = { "洛杉矶", "纽约", "东京", "首尔", "法兰克福", "伦敦", "悉尼", "巴黎" };
constexpr const char* kWarehouses[] = { "美国俄勒冈仓", "美国特拉华仓", "日本东京仓", "德国法兰克福仓", "英国伦敦仓", "澳洲悉尼仓", "韩国首尔仓" };
constexpr const char* kPorts[] = { "上海", "北京", "广州" };
constexpr const char* kAirports[] = { "上海浦东国际机场", "北京首都国际机场", "广州白云国际机场" };
constexpr const char* kStaff[] = { "王师傅", "李师傅", "张师傅", "刘师傅", "陈师傅", "杨师傅", "赵师傅", "周师傅" };
constexpr const char* kSigners[] = { "本人", "前台", "门卫", "家人", "快递柜" };

// Adds a constant, then applies two xor-shift-multiply rounds and a final xor-shift, so inputs
// that differ by one bit give unrelated outputs.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Draws successive values from one shipment's hash.
class Draw {
public:
    explicit Draw(uint64_t state)
        : m_state(state)
    {
    }
    // The array is taken by reference so that N is deduced; the choice is next() % N.
    template<typename T, size_t N>
    const T& pick(const T (&choices)[N]) { return choices[next() % N]; }
    // Each call advances the state, so the order of calls fixes every later value. Moving one draw
    // in route() changes every line drawn after it.
    uint64_t next() { return m_state = mix(m_state); }

private:
    uint64_t m_state;
};

} // namespace

// Example with total 5: visible 0 gives NoInformation, 1 to 3 give InTransit, 4 gives
// OutForDelivery, and 5 or more gives Delivered. With total 0, visible 0 still gives
// NoInformation.
int shipmentStatus(size_t visible, size_t total)
{
    if (visible == 0)
        return NoInformation;
    if (visible >= total)
        return Delivered;
    if (visible + 1 == total)
        return OutForDelivery;
    return InTransit;
}

Tracker::Tracker(uint64_t seed)
    : m_seed(seed)
{
}

uint64_t Tracker::hash(std::string_view exid, std::string_view exnum, uint64_t salt) const
{
    uint64_t h = 0xCBF29CE484222325ULL;
    // Each field is hashed byte by byte and then followed by a separator byte, so ("ab", "c") and
    // ("a", "bc") hash differently.
    auto feed = [&h](std::string_view text) {
        for (unsigned char c : text)
            h = (h ^ c) * 0x100000001B3ULL;
        h = (h ^ 0xFF) * 0x100000001B3ULL;
    };
    feed(exid);
    feed(exnum);
    // The seed and the salt are each mixed before the xor, so salt 0 (the route), each tick and
    // the spacing salt give independent values for the same number.
    return mix(h ^ mix(m_seed) ^ mix(salt * 0x2545F4914F6CDD1DULL + 1));
}

std::vector<std::string> Tracker::route(const Courier& courier, std::string_view exnum) const
{
    Draw draw(hash(courier.exid, exnum, 0));
    // The destination is drawn first, and every kind's path ends at this city's centre and
    // station.
    const City& destination = draw.pick(kCities);
    std::string d = destination.name;
    std::string station = d + destination.districts[draw.next() % 3] + "营业部";
    std::vector<std::string> lines;

    switch (courier.kind) {
    case CourierKind::Domestic: {
        // A parcel sent within one city never goes by another city's centre: the origin is
        // another city than the destination (the next one along when the draw gives the same).
        const City* origin = &draw.pick(kCities);
        // When the origin equals the destination, the origin moves to the next city, wrapping from
        // the last city to the first.
        if (origin == &destination)
            origin = &kCities[(static_cast<size_t>(origin - kCities) + 1) % std::size(kCities)];
        std::string o = origin->name;
        // Drawn one at a time: the operands of one expression are evaluated in no fixed order, and
        // every compiler must tell the same story. (The staff member has always come first.)
        std::string staff = draw.pick(kStaff);
        std::string district = origin->districts[draw.next() % 3];
        lines.push_back("快件已在【" + o + district + "营业部】揽收，揽件员：" + staff);
        lines.push_back("快件已到达【" + o + "转运中心】");
        // On an odd draw the parcel detours through a hub, adding two lines, so Domestic gives 5
        // or 3 lines before the shared tail.
        if (draw.next() % 2) {
            std::string h = draw.pick(kHubs);
            lines.push_back("快件已从【" + o + "转运中心】发出，下一站【" + h + "转运中心】");
            lines.push_back("快件已到达【" + h + "转运中心】");
            lines.push_back("快件已从【" + h + "转运中心】发出，下一站【" + d + "转运中心】");
        } else {
            lines.push_back("快件已从【" + o + "转运中心】发出，下一站【" + d + "转运中心】");
        }
        break;
    }
    case CourierKind::Foreign: {
        std::string o = draw.pick(kForeignCities);
        std::string port = draw.pick(kPorts);
        lines.push_back("快件已在【" + o + "】收寄");
        lines.push_back("快件已到达【" + o + "国际处理中心】");
        lines.push_back("快件已离开【" + o + "国际处理中心】，航班已起飞");
        lines.push_back("快件已到达【" + port + "国际邮件互换局】，等待清关");
        lines.push_back("快件清关完成，已放行");
        lines.push_back("快件已从【" + port + "国际邮件互换局】发出，下一站【" + d + "转运中心】");
        break;
    }
    case CourierKind::Forwarding: {
        std::string warehouse = draw.pick(kWarehouses);
        std::string airport = draw.pick(kAirports);
        // The weight is in tenths of a kilogram, from 5 to 64. For example, 37 prints as "3.7kg",
        // and the range runs from 0.5kg to 6.4kg.
        uint64_t weight = 5 + draw.next() % 60;
        lines.push_back("包裹已签收入库【" + warehouse + "】");
        lines.push_back("包裹已称重打包，重量 " + std::to_string(weight / 10) + "." + std::to_string(weight % 10) + "kg");
        lines.push_back("包裹已离开【" + warehouse + "】，发往机场");
        lines.push_back("航班已起飞，预计两天内抵达");
        lines.push_back("包裹已到达【" + airport + "】，清关中");
        lines.push_back("清关完成，已交由国内快递派送，下一站【" + d + "转运中心】");
        break;
    }
    }

    // "13" plus nine drawn digits makes an 11-digit number. These digits are drawn before the
    // staff pick on the delivery line, so moving this loop changes which staff member is named.
    std::string phone = "13";
    for (int i = 0; i < 9; ++i)
        phone += char('0' + draw.next() % 10);
    // These four shared tail lines end every route, and the signing line is always last.
    lines.push_back("快件已到达【" + d + "转运中心】");
    lines.push_back("快件已从【" + d + "转运中心】发出，下一站【" + station + "】");
    lines.push_back("【" + station + "】派件员：" + draw.pick(kStaff) + " 电话：" + phone + " 正在为您派件");
    lines.push_back(std::string("快件已签收，签收人：") + draw.pick(kSigners) + "，感谢使用" + courier.name + "，期待再次为您服务");
    return lines;
}

size_t Tracker::revealedAt(std::string_view exid, std::string_view exnum, int64_t tick) const
{
    // The first look always reveals one line. Later looks reveal two when the tick's hash is
    // divisible by 3, which happens roughly one time in three.
    if (tick == 0)
        return 1;
    return hash(exid, exnum, static_cast<uint64_t>(tick)) % 3 == 0 ? 2 : 1;
}

int64_t Tracker::spacing(std::string_view exid, std::string_view exnum) const
{
    // Gives a value from 600 to 3599 seconds, fixed for each number under a given seed.
    return 600 + static_cast<int64_t>(hash(exid, exnum, 0xC0FFEE) % 3000);
}

} // namespace tracking
