// The registration record's archive: every field round-trips under its fixed key, missing keys
// read as empty, and foreign or damaged archives give nothing.
#include "connectors/palaver/app_register_info.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "tests/support/counted_archive_class.h"

#include <gtest/gtest.h>

namespace {

using palaver::AppRegisterInfo;

// Builds a record with every field set except needUpdateIcon, so the round trip also shows that a
// field left at its default comes back false rather than missing.
TEST(AppRegisterInfoTest, ArchivesEveryFieldUnderItsKey)
{
    AppRegisterInfo::registerClass();
    auto info = std::make_shared<AppRegisterInfo>();
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so this checks that the version
    // survives as an unsigned value and does not wrap negative.
    info->appInfoVer = 4000000000u;
    info->needUpdateInfo = true;
    info->needUpdateWatermark = true;
    info->appAddedByUser = true;
    // Chinese names check that UTF-8 text survives the archive byte for byte.
    info->appName = "快递";
    info->appName4ZhTw = "快遞";
    info->appName4EnUs = "Parcels";
    info->appID = "pv1";
    info->appIdentifier = "com.diru";
    info->appDescription = "d";
    info->appDescription4ZhTw = "dz";
    info->appDescription4EnUs = "de";
    info->appInstallUrl = "http://i";
    info->appIconUrl = "http://c";
    info->appWatermarkUrl = "http://w";
    info->lastUpdateInfoTime = 1;
    info->lastUpdateWatermarkTime = 2;
    info->lastUpdateIconTime = 3;
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(info);
    ASSERT_TRUE(data);

    // The keys as a peer sees them in the archive's top object.
    auto archive = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*data));
    // "$objects" is the archive's flat object table. The test expects the root record at index 1
    // and the fields of that record as keys of one dictionary.
    auto objects = archive->objectForKeyAs<ns::Array>("$objects");
    auto record = ns::as<ns::Dictionary>(objects->objectAtIndex(1));
    ASSERT_TRUE(record);
    // These are the keys a peer reads. Several differ from the member names: needUpdateWatermark
    // is stored as "needUpdateWaterMark" and appAddedByUser as "added". needUpdateIcon must be
    // present too, although it was never set, so default fields are still written.
    for (auto key : { "added", "appID", "appIdentifier", "appName", "appName4ZhTw", "appName4EnUs", "description", "description4EnUs",
             "description4ZhTw", "appurl", "needUpdateInfo", "needUpdateIcon", "needUpdateWaterMark", "appInfoVer", "appiconurl",
             "appwatermarkurl", "lastUpdateInfoTime", "lastUpdateWatermarkTime", "lastUpdateIconTime" })
        EXPECT_TRUE(record->objectForKey(key)) << key;

    auto back = AppRegisterInfo::fromArchive(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->appInfoVer, 4000000000u);
    EXPECT_TRUE(back->needUpdateInfo);
    EXPECT_FALSE(back->needUpdateIcon);
    EXPECT_TRUE(back->needUpdateWatermark);
    EXPECT_TRUE(back->appAddedByUser);
    EXPECT_EQ(back->appName4ZhTw, "快遞");
    EXPECT_EQ(back->appDescription4EnUs, "de");
    EXPECT_EQ(back->appDescription4ZhTw, "dz");
    EXPECT_EQ(back->appWatermarkUrl, "http://w");
    EXPECT_EQ(back->lastUpdateIconTime, 3u);
    // description() shows only the name and the id, in exactly this shape. The localized names,
    // URLs and flags are left out.
    EXPECT_EQ(back->description(), "{ name:快递 appid:pv1}");

    // A default record still archives and decodes. Unset strings come back as nullopt rather than
    // an empty string, and numbers and flags come back as zero and false.
    auto empty = AppRegisterInfo::fromArchive(*ns::KeyedArchiver::archivedDataWithRootObject(std::make_shared<AppRegisterInfo>()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->appName, std::nullopt);
    EXPECT_EQ(empty->appInfoVer, 0u);
    EXPECT_FALSE(empty->appAddedByUser);
}

// Each input must make fromArchive return null, not a partly filled record.
TEST(AppRegisterInfoTest, ForeignOrDamagedArchivesGiveNothing)
{
    auto info = std::make_shared<AppRegisterInfo>();
    info->appID = "pv1";
    auto good = ns::KeyedArchiver::archivedDataWithRootObject(info);
    // Keeps the first half of a valid archive's bytes, so the header is intact but the body is cut
    // off.
    std::vector<uint8_t> truncated(good->span().begin(), good->span().begin() + good->length() / 2);
    // A well-formed keyed archive whose root is a plain dictionary is refused, even though it
    // carries an "appID" entry. Only a root of the record's own class is accepted.
    auto plainArchive = ns::KeyedArchiver::archivedDataWithRootObject(ns::Dictionary::create({ { "appID", ns::str("pv1") } }));
    const std::vector<std::shared_ptr<ns::Data>> refused = {
        ns::Data::create(),
        ns::Data::create(std::move(truncated)),
        ns::Data::withString("bplist00"),
        plainArchive,
    };
    // The index in the failure message shows which input was wrongly accepted.
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_FALSE(AppRegisterInfo::fromArchive(*refused[i])) << i;
}

// Another program writes the archive: a record holding an object of any other class, or another
// class at its root, is refused before anything of that class is made.
TEST(AppRegisterInfoTest, AnArchiveNamingAnotherClassIsRefused)
{
    // The counted class tallies the objects decoding makes under this name. The check on made() at
    // the end shows that refusal happens before any such object is built.
    diru::testing::CountedArchiveClass intruder("PalaverTestIntruder");
    // A record whose name field holds the other class's object.
    class Carrier final : public ns::Object, public ns::Coding {
    public:
        explicit Carrier(ns::Id inside) : m_inside(std::move(inside)) { }
        // Carrier reports the record's class name, so the archive claims to hold a record. Its
        // only field, "appName", holds the other class's object instead of a string.
        std::string_view className() const override { return AppRegisterInfo::ClassName; }
        void encodeWithCoder(ns::KeyedArchiver& coder) const override { coder.encodeObject(m_inside, "appName"); }

    private:
        ns::Id m_inside;
    };
    const std::vector<std::pair<const char*, std::shared_ptr<ns::Data>>> cases = {
        { "in a field", ns::KeyedArchiver::archivedDataWithRootObject(std::make_shared<Carrier>(intruder.object())) },
        { "at the root", ns::KeyedArchiver::archivedDataWithRootObject(intruder.object()) },
    };
    for (const auto& [name, archive] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(archive);
        EXPECT_FALSE(AppRegisterInfo::fromArchive(*archive));
    }
    // Neither case may build an instance of the other class, even though the first case is refused
    // only after its root class has matched.
    EXPECT_EQ(intruder.made(), 0);
}

} // namespace
