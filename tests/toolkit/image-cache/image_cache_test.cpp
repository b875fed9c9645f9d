// The image cache and loader: expiry and the index across a restart, one save for a burst of
// changes, the order of writes and deletes of one key, typed values; the loader against a
// loopback server (gzip, one connection per address, a body that is not a picture), and the
// image view and button showing what it loads.
#include "toolkit/image-cache/lc_cache.h"
#include "toolkit/image-cache/lc_image_loader.h"
#include "toolkit/image-cache/lc_image_views.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/graphics/bitmap.h"
#include "platform/net/url_error.h"
#include "platform/ui/testing/driver.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/stalled_peer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <thread>

namespace {

using toolkit::LcCache;
using toolkit::LcImageLoader;
using Server = diru::testing::LoopbackHTTPServer;

// Real seconds a load may take on a loaded machine; passing tests take a fraction of it.
constexpr double Patience = 30;

// Turns the main run loop until the predicate holds or Patience real seconds pass, and returns
// runUntil's result so callers can assert on it.
bool spin(const std::function<bool()>& predicate)
{
    return ns::RunLoop::main()->runUntil(predicate, Patience);
}

// Builds a 4 by 4 opaque picture of one colour and returns its PNG bytes; pixels are given in
// blue, green, red, alpha order with alpha 255, so premultiplying leaves the colour as given.
std::string pngOf(uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), { blue, green, red, 255 });
    auto data = cg::Bitmap::create(4, 4, cg::BitmapFormat::ARGBPremultiplied, pixels)->PNGRepresentation();
    return std::string(data->view());
}

std::string gzip(const std::string& bytes)
{
    z_stream stream {};
    // A window of 15 plus 16 asks zlib for the gzip header and trailer instead of the zlib
    // wrapper, which is what a Content-Encoding of gzip carries.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus some slack leaves room for the whole output, so a single deflate with
    // Z_FINISH can end the stream.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is how much deflate wrote; the rest of the buffer is dropped.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Built once, then served as a picture body and compared byte for byte with what the cache stores.
const std::string Red = pngOf(255, 0, 0);

// Shared base for the cache and loader tests: each test gets a fresh temporary folder, with the
// cache in its LcCache subfolder.
class ImageCacheTest : public ::testing::Test {
protected:
    std::string directory() const { return m_folder.path() + "/LcCache"; }
    bool fileExists(const std::string& key) const { return ns::FileManager::defaultManager()->fileExistsAtPath(directory() + "/" + key); }
    // Reads the cache's index file as a dictionary of keys; null when the file is not there yet or
    // does not parse as a dictionary.
    std::shared_ptr<ns::Dictionary> savedIndex() const
    {
        auto data = ns::Data::dataWithContentsOfFile(directory() + "/LcCache.plist");
        return data ? ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*data)) : nullptr;
    }

    ui::testing::Session m_session;
    diru::testing::TemporaryDirectory m_folder;
};

TEST_F(ImageCacheTest, ExpiryAndTheIndexSurviveARestart)
{
    auto cache = LcCache::create(directory());
    // 86400 seconds is one day, the lifetime of a value stored without one.
    EXPECT_EQ(cache->defaultTimeoutInterval(), 86400);
    cache->setString("a minute", "minute", 60);
    cache->setString("a day", "day");
    // A lifetime of zero makes the value out of date from the start, yet its file is still
    // written.
    cache->setString("already gone", "gone", 0);
    cache->setImage(cg::Image::imageWithData(*ns::Data::withString(Red)), "picture", 0);
    // The index file's own name is refused as a key, so the index ends with four entries, not
    // five.
    cache->setString("refused", LcCache::IndexFileName);
    cache->waitForDiskOperations();

    EXPECT_EQ(cache->stringForKey("minute"), "a minute");
    EXPECT_TRUE(cache->hasCacheForKey("day"));
    EXPECT_FALSE(cache->hasCacheForKey("gone"));
    EXPECT_EQ(cache->dataForKey("gone"), nullptr);
    EXPECT_TRUE(fileExists("gone"));
    // imageForKey skips the date check that the string and data reads make, so the expired picture
    // still comes back.
    EXPECT_NE(cache->imageForKey("picture"), nullptr); // read whatever its date
    EXPECT_EQ(savedIndex(), nullptr);                  // saved a moment later, once
    ui::testing::advanceClock(LcCache::SaveDelay);
    auto index = savedIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->count(), 4u);

    cache.reset();
    // 120 seconds on, the minute-long entry has expired too, so the new cache deletes the files of
    // minute, gone and picture when it opens and keeps day.
    ui::testing::advanceClock(120);
    auto restarted = LcCache::create(directory());
    EXPECT_FALSE(restarted->hasCacheForKey("minute"));
    EXPECT_FALSE(fileExists("minute"));
    EXPECT_FALSE(fileExists("gone"));
    EXPECT_FALSE(fileExists("picture"));
    EXPECT_EQ(restarted->stringForKey("day"), "a day");
    EXPECT_EQ(savedIndex()->count(), 4u); // the clean-up does not save the index itself
    // Removing the one entry left leaves the saved index empty, which shows the clean-up also
    // dropped the expired keys from the cache's memory.
    restarted->removeCacheForKey("day");
    restarted->waitForDiskOperations();
    EXPECT_FALSE(fileExists("day"));
    EXPECT_EQ(savedIndex()->count(), 0u);
}

TEST_F(ImageCacheTest, ABurstOfChangesSavesTheIndexOnce)
{
    auto cache = LcCache::create(directory());
    // Each change pushes the pending save back instead of adding another.
    cache->setString("1", "one");
    ui::testing::advanceClock(0.2);
    cache->setString("2", "two");
    ui::testing::advanceClock(0.2);
    EXPECT_EQ(savedIndex(), nullptr); // the first save waits behind the second change
    // At 0.5 seconds, 0.3 after the second change, the single save has run with both keys.
    ui::testing::advanceClock(0.1);
    ASSERT_NE(savedIndex(), nullptr);
    EXPECT_EQ(savedIndex()->count(), 2u);
}

TEST_F(ImageCacheTest, TheLastWriteOrDeleteOfAKeyIsWhatStays)
{
    auto cache = LcCache::create(directory());
    // Quarter-megabyte values make each write slow enough that a later delete of the same key
    // could finish first unless the work on one key keeps its order.
    std::string big(256 * 1024, 'x');
    for (int round = 0; round < 40; ++round) {
        cache->setString(big + std::to_string(round), "key");
        cache->removeCacheForKey("key");
    }
    cache->waitForDiskOperations();
    // Write then delete, forty times: nothing stays.
    EXPECT_FALSE(fileExists("key"));

    for (int round = 0; round < 40; ++round) {
        cache->removeCacheForKey("key");
        cache->setString(big + std::to_string(round), "key");
    }
    cache->waitForDiskOperations();
    // Delete then write: the last write, from round 39, stays.
    EXPECT_EQ(cache->stringForKey("key"), big + "39");
}

TEST_F(ImageCacheTest, WritersOnManyThreadsLoseNoIndexEntry)
{
    auto cache = LcCache::create(directory());
    std::atomic<int> finished = 0;
    std::vector<std::thread> writers;
    // Four writers of 25 keys each make 100 distinct keys, from k0-0 to k3-24.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                cache->setString("v", "k" + std::to_string(t) + "-" + std::to_string(i));
            ++finished;
        });
    }
    // The writers hand their saves to the main loop and wait for it: keep it turning (the
    // virtual clock does not know of these threads, so each turn is short).
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(int(Patience));
    // Short turns of the main loop, bounded in real time, until all four writers report done.
    while (finished < 4 && std::chrono::steady_clock::now() < limit)
        ns::RunLoop::main()->runUntil([&] { return finished == 4; }, 0.001);
    EXPECT_EQ(finished, 4);
    for (auto& writer : writers)
        writer.join();
    cache->waitForDiskOperations();
    // Lets the deferred save run, so the file holds all 100 keys.
    ui::testing::advanceClock(LcCache::SaveDelay);
    ASSERT_NE(savedIndex(), nullptr);
    EXPECT_EQ(savedIndex()->count(), 100u);
    EXPECT_TRUE(cache->hasCacheForKey("k3-24"));
}

TEST_F(ImageCacheTest, TypedValuesComeBackAsTheyWent)
{
    auto cache = LcCache::create(directory());
    // Holds a string and a number, so both kinds must come back equal.
    auto plist = ns::Dictionary::create({ { "name", ns::String::create("顺丰") }, { "count", ns::Number::numberWithInt(3) } });
    // The same dictionary goes in through both the plist and the object paths, and each is read
    // back with its own getter.
    cache->setPlist(plist, "plist");
    cache->setObject(plist, "object");
    ns::Data::withString("copied bytes")->writeToFile(m_folder.path() + "/source", true);
    // Copies the file's bytes under the key; this copy gets the one-day default, the next one 60
    // seconds.
    cache->copyFilePath(m_folder.path() + "/source", "copy");
    cache->copyFilePath(m_folder.path() + "/source", "copy for a minute", 60);
    cache->waitForDiskOperations();
    EXPECT_TRUE(ns::isEqual(cache->plistForKey("plist"), plist));
    EXPECT_TRUE(ns::isEqual(cache->objectForKey("object"), plist));
    EXPECT_EQ(cache->stringForKey("copy"), "copied bytes");
    EXPECT_EQ(cache->stringForKey("missing"), std::nullopt);
    // After 120 seconds only the 60-second copy has expired.
    ui::testing::advanceClock(120);
    EXPECT_EQ(cache->stringForKey("copy"), "copied bytes");
    EXPECT_EQ(cache->stringForKey("copy for a minute"), std::nullopt);
    // Clearing removes every value file and leaves the saved index empty.
    cache->clearCache();
    cache->waitForDiskOperations();
    EXPECT_FALSE(fileExists("plist"));
    EXPECT_EQ(savedIndex()->count(), 0u);
}

TEST_F(ImageCacheTest, KeysNamingAPathStayInsideTheFolder)
{
    // Keys shaped like relative, parent, nested and rooted paths, plus the empty key; each must
    // map to one plain file inside the cache folder.
    const std::vector<std::string> keys = { "../outside", "..", ".", "sub/file", "/rooted", "../../two-up", "" };
    // The sorted names in a folder, or an empty list when it cannot be listed.
    auto listing = [](const std::string& folder) {
        std::vector<std::string> names;
        if (auto entries = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(folder)) {
            for (const auto& entry : entries->objects())
                names.push_back(ns::as<ns::String>(entry)->utf8());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    auto cache = LcCache::create(directory());
    for (const auto& key : keys)
        cache->setString("value of " + key, key, 60);
    cache->waitForDiskOperations();
    for (const auto& key : keys)
        EXPECT_EQ(cache->stringForKey(key), "value of " + key) << key;
    // The temporary folder holds only the cache folder, so no key wrote above it.
    EXPECT_EQ(listing(m_folder.path()), std::vector<std::string> { "LcCache" });
    auto stored = listing(directory());
    // Seven keys give seven plain files; the index is not among them because SaveDelay has not
    // passed yet.
    EXPECT_EQ(stored.size(), keys.size());
    for (const auto& name : stored) {
        // Starts true, so the check passes only if fileExistsAtPath sets it to false.
        bool isDirectory = true;
        EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(directory() + "/" + name, isDirectory));
        EXPECT_FALSE(isDirectory) << name;
    }

    cache->removeCacheForKey("../outside");
    cache->waitForDiskOperations();
    EXPECT_EQ(cache->stringForKey("../outside"), std::nullopt);
    EXPECT_EQ(listing(directory()).size(), keys.size()); // one value fewer, the index beside them
    ui::testing::advanceClock(LcCache::SaveDelay);

    // After the keys' time, a restart finds and deletes their files.
    cache.reset();
    ui::testing::advanceClock(120);
    // Opening a cache runs the clean-up; every key had 60 seconds, so only the index file remains.
    LcCache::create(directory());
    EXPECT_EQ(listing(directory()), std::vector<std::string> { LcCache::IndexFileName });
    EXPECT_EQ(listing(m_folder.path()), std::vector<std::string> { "LcCache" });
}

// The expected keys are fixed text, so the key for an address must come out the same in every
// process; the second form adds a second number for the extra string.
TEST(ImageLoaderKeys, AreTheSameOnEveryRun)
{
    auto url = ns::URL::URLWithString("http://img.example/logo.png");
    EXPECT_EQ(LcImageLoader::keyForURL(*url), "LcImageLoader-3384548501");
    EXPECT_EQ(LcImageLoader::keyForURL(*url, "thumb"), "LcImageLoader-3384548501-4088175331");
}

// Keeps every notification in the order it arrives, for the tests to inspect.
class RecordingObserver final : public toolkit::LcImageLoaderObserver {
public:
    void imageLoaderDidLoad(const std::shared_ptr<ns::Notification>& note) override { loaded.push_back(note); }
    void imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>& note) override { failed.push_back(note); }
    std::vector<std::shared_ptr<ns::Notification>> loaded;
    std::vector<std::shared_ptr<ns::Notification>> failed;
};

// Each test gets a loopback server that answers through route, and a loader over the fixture's
// cache that is installed as the shared loader, so the image views use it.
class ImageLoaderTest : public ImageCacheTest {
protected:
    ImageLoaderTest()
        : m_server([this](const Server::Request& request) { return route(request); })
    {
        m_cache = LcCache::create(directory());
        m_loader = LcImageLoader::create(m_cache);
        LcImageLoader::setSharedImageLoaderForTesting(m_loader);
    }
    // Opens the gate first so a reply still held can finish, then uninstalls the loader and lets
    // pending disk work end before the base class removes the folder.
    ~ImageLoaderTest() override
    {
        m_gate->open();
        LcImageLoader::setSharedImageLoaderForTesting(nullptr);
        m_cache->waitForDiskOperations();
    }

    // Answers by path; any other path, such as /text, gets a body that is not a picture.
    Server::Reply route(const Server::Request& request)
    {
        Server::Reply reply;
        if (request.target == "/red.png") {
            reply.body = Red;
        } else if (request.target == "/red.gz") {
            // Only a request whose Accept-Encoding names gzip gets the compressed picture with its
            // Content-Encoding header; any other gets plain text that cannot decode as a picture.
            bool accepts = request.header("Accept-Encoding").value_or("").find("gzip") != std::string::npos;
            reply.body = accepts ? gzip(Red) : "gzip was not asked for";
            if (accepts)
                reply.headers.push_back({ "Content-Encoding", "gzip" });
        } else if (request.target == "/held.png") {
            reply.body = Red;
            // The reply waits until the gate opens, which keeps the load in flight.
            reply.gate = m_gate;
        } else if (request.target == "/endless.png") {
            // The picture followed by MaximumDataLength filler bytes, so the body is past the
            // loader's bound.
            reply.body = Red + std::string(toolkit::LcImageLoadConnection::MaximumDataLength, 'x');
        } else {
            reply.body = "not a picture";
        }
        return reply;
    }

    std::shared_ptr<ns::URL> url(const std::string& path) const { return ns::URL::URLWithString(m_server.url(path)); }

    Server m_server;
    std::shared_ptr<diru::testing::Gate> m_gate = std::make_shared<diru::testing::Gate>();
    std::shared_ptr<LcCache> m_cache;
    std::shared_ptr<LcImageLoader> m_loader;
};

TEST_F(ImageLoaderTest, AGzippedPictureIsStoredAsItDecodes)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto address = url("/red.gz");
    // Nothing is cached yet, so imageForURL returns null and starts a load that reports to the
    // observer.
    EXPECT_EQ(m_loader->imageForURL(address, observer), nullptr);
    ASSERT_TRUE(spin([&] { return !observer->loaded.empty(); }));
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The loader asked for gzip itself, which is why the server compressed the reply.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip");
    const auto& note = observer->loaded[0];
    EXPECT_EQ(note->object().get(), m_loader.get());
    auto image = ns::as<toolkit::LcImageValue>(note->userInfo()->objectForKey("image"));
    ASSERT_NE(image, nullptr);
    // Colour components run from 0 to 1, so full red reads as 1.
    EXPECT_EQ(image->image()->CGImage()->colorAtPixel(0, 0).red, 1);
    EXPECT_TRUE(ns::isEqual(note->userInfo()->objectForKey("imageURL"), address));

    m_cache->waitForDiskOperations();
    EXPECT_TRUE(m_loader->hasLoadedImageURL(*address));
    auto stored = m_cache->dataForKey(LcImageLoader::keyForURL(*address));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored->view()), Red); // the bytes as decoded, not encoded again
    // The second request is answered from the cache, with no further fetch.
    EXPECT_NE(m_loader->imageForURL(address, observer), nullptr); // from the cache now
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(ImageLoaderTest, TwoLoadsOfOneAddressShareOneConnection)
{
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    auto address = url("/held.png");
    // Loads with and without an observer all join one connection, which each call returns.
    m_loader->loadImageForURL(address, first);
    auto connection = m_loader->loadImageForURL(address);
    m_loader->loadImageForURL(address, second);
    EXPECT_EQ(m_loader->loadImageForURL(address), connection);
    EXPECT_TRUE(m_loader->isLoadingImageURL(*address));
    // Exactly one request reaches the server, and it stays held until the gate opens.
    ASSERT_TRUE(spin([&] { return m_server.requests().size() == 1; }));
    m_gate->open();
    ASSERT_TRUE(spin([&] { return !first->loaded.empty() && !second->loaded.empty(); }));
    // Both observers get the very same notification object.
    EXPECT_EQ(first->loaded[0], second->loaded[0]);
    EXPECT_EQ(m_server.requests().size(), 1u);
    EXPECT_FALSE(m_loader->isLoadingImageURL(*address));

    // Once removed, an observer hears nothing more.
    m_loader->clearCacheForURL(*address);
    EXPECT_FALSE(m_loader->hasLoadedImageURL(*address));
    m_loader->removeObserver(first.get(), *address);
    m_loader->loadImageForURL(address);
    ASSERT_TRUE(spin([&] { return second->loaded.size() == 2; }));
    // Only the observer still registered hears the second load.
    EXPECT_EQ(first->loaded.size(), 1u);
}

TEST_F(ImageLoaderTest, ABodyThatIsNoPictureFailsWith406AndStoresNothing)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto address = url("/text");
    m_loader->loadImageForURL(address, observer);
    ASSERT_TRUE(spin([&] { return !observer->failed.empty(); }));
    EXPECT_TRUE(observer->loaded.empty());
    auto error = ns::as<ns::Error>(observer->failed[0]->userInfo()->objectForKey("error"));
    ASSERT_NE(error, nullptr);
    // A body that does not decode as a picture fails with code 406, with the address's host as the
    // error domain.
    EXPECT_EQ(error->code(), 406);
    EXPECT_EQ(error->domain(), "127.0.0.1");
    m_cache->waitForDiskOperations();
    EXPECT_FALSE(m_loader->hasLoadedImageURL(*address));
    EXPECT_FALSE(fileExists(LcImageLoader::keyForURL(*address)));
}

TEST_F(ImageLoaderTest, ABodyPastItsBoundFailsInsteadOfFillingTheMemory)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto address = url("/endless.png");
    m_loader->loadImageForURL(address, observer);
    // Waits for either outcome, so a body wrongly taken as a picture shows up as a failed
    // assertion rather than a time-out.
    ASSERT_TRUE(spin([&] { return !observer->failed.empty() || !observer->loaded.empty(); }));
    ASSERT_TRUE(observer->loaded.empty()) << "a body past the bound was taken as a picture";
    auto error = ns::as<ns::Error>(observer->failed[0]->userInfo()->objectForKey("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), net::URLErrorDataLengthExceedsMaximum);
    // The failed load no longer counts as loading.
    EXPECT_FALSE(m_loader->isLoadingImageURL(*address));
    m_cache->waitForDiskOperations();
    EXPECT_FALSE(m_loader->hasLoadedImageURL(*address));
    EXPECT_FALSE(fileExists(LcImageLoader::keyForURL(*address)));
}

// Past its bound the load lets its connection go: a peer that would go on sending has nobody
// reading any more.
TEST_F(ImageLoaderTest, ABodyPastItsBoundClosesItsConnection)
{
    // One byte over the bound.
    const size_t past = toolkit::LcImageLoadConnection::MaximumDataLength + 1;
    // Claims four times that length but sends only the picture and one over-bound of filler, so
    // the body cannot complete and only the loader can end the connection.
    diru::testing::StalledPeer peer("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(4 * past) + "\r\n\r\n" + Red
        + std::string(past, 'x'));
    auto observer = std::make_shared<RecordingObserver>();
    auto address = ns::URL::URLWithString(peer.url("/endless.png"));
    m_loader->loadImageForURL(address, observer);
    ASSERT_TRUE(spin([&] { return !observer->failed.empty() || !observer->loaded.empty(); }));
    ASSERT_FALSE(observer->failed.empty());
    auto error = ns::as<ns::Error>(observer->failed[0]->userInfo()->objectForKey("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), net::URLErrorDataLengthExceedsMaximum);
    // Well within the connection's own time-out, which would close it too.
    EXPECT_TRUE(peer.waitForClosedConnections(1, toolkit::LcImageLoadConnection::DefaultTimeoutInterval / 2)) << "the connection is still open";
}

TEST_F(ImageLoaderTest, ACancelledLoadTellsNobody)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto address = url("/red.png");
    m_loader->loadImageForURL(address, observer);
    // Cancelled in the same turn of the run loop, before any request went out.
    m_loader->cancelLoadForURL(address); // before it started
    EXPECT_FALSE(m_loader->isLoadingImageURL(*address));
    // Runs the loop for 0.2 seconds with nothing to wait for, giving a stray load the chance to
    // show.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(observer->loaded.empty());
}

// Counts outcomes from the view and the button in one shared pair of counters.
class ViewDelegate final : public toolkit::LcImageViewDelegate, public toolkit::LcImageButtonDelegate {
public:
    void imageViewLoadedImage(toolkit::LcImageView&) override { ++loaded; }
    void imageViewFailedToLoadImage(toolkit::LcImageView&, const std::shared_ptr<ns::Error>&) override { ++failed; }
    void imageButtonLoadedImage(toolkit::LcImageButton&) override { ++loaded; }
    void imageButtonFailedToLoadImage(toolkit::LcImageButton&, const std::shared_ptr<ns::Error>&) override { ++failed; }
    int loaded = 0;
    int failed = 0;
};

TEST_F(ImageLoaderTest, ViewsShowThePlaceholderUntilThePictureComes)
{
    // A blue picture, so it differs from the red one that loads.
    auto placeholder = cg::Image::imageWithData(*ns::Data::withString(pngOf(0, 0, 255)));
    auto delegate = std::make_shared<ViewDelegate>();
    auto view = toolkit::LcImageView::initWithPlaceholderImage(placeholder, delegate);
    auto button = toolkit::LcImageButton::initWithPlaceholderImage(placeholder, delegate);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal), placeholder);

    view->setImageURL(url("/red.png"));
    button->setImageURL(url("/red.png"));
    EXPECT_EQ(view->image(), placeholder);
    // One load each for the view and the button.
    ASSERT_TRUE(spin([&] { return delegate->loaded == 2; }));
    EXPECT_NE(view->image(), placeholder);
    EXPECT_NE(button->imageForState(ui::ControlStateNormal), placeholder);

    // A second view finds it in the cache at once.
    m_cache->waitForDiskOperations();
    // The picture is on disk now, so the new view sets it at once and tells the delegate during
    // the same call.
    auto again = toolkit::LcImageView::initWithPlaceholderImage(placeholder, delegate);
    again->setImageURL(url("/red.png"));
    EXPECT_NE(again->image(), placeholder);
    EXPECT_EQ(delegate->loaded, 3);

    // Back to nil: the placeholder, and the old address's news no longer reaches it.
    view->setImageURL(url("/text"));
    // Dropping the address brings back the placeholder and detaches the view from the /text load
    // still running.
    view->setImageURL(nullptr);
    EXPECT_EQ(view->image(), placeholder);
    // Waits for the /text load to end; it fails, yet the delegate must hear nothing and the
    // placeholder must stay.
    ns::RunLoop::main()->runUntil([&] { return !m_loader->isLoadingImageURL(*url("/text")); }, Patience);
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_EQ(view->image(), placeholder);
}

} // namespace
