/*
 * Drives the web cache against a loopback HTTP server: the data cache's memory and disk layers,
 * the manager that shares one download among waiters, the network activity indicator, and the
 * image-view and button helpers. Each case gets a fresh cache in a temporary sandbox, installed as
 * the shared manager's cache. The server's route answers by path, and paths containing "-held"
 * wait on a gate, so a case can observe a download in flight before opening it. spin runs the main
 * run loop until a condition holds, and the fixture's destructor drains queued lookups, downloads
 * and main-loop work before the next case.
 */
#include "toolkit/web-cache/data_cache.h"
#include "toolkit/web-cache/network_activity_indicator.h"
#include "toolkit/web-cache/web_cache_views.h"
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/net/url_error.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/image_named.h"
#include "platform/ui/testing/driver.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace toolkit;
using diru::testing::Gate;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Real seconds a load may take on a loaded machine; passing tests take a fraction of it.
constexpr double Patience = 30;

bool spin(const std::function<bool()>& predicate)
{
    // Returns false if the condition has not held within Patience real seconds; callers ASSERT on
    // it.
    return ns::RunLoop::main()->runUntil(predicate, Patience);
}

// A small opaque PNG of one colour (bytes B, G, R, A per pixel).
std::string pngOf(uint8_t red, uint8_t green, uint8_t blue, int side = 4)
{
    // Alpha is 255, so premultiplied and straight values agree. Example: side 4 gives 16 pixels,
    // 64 bytes.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), { blue, green, red, 255 });
    auto data = cg::Bitmap::create(side, side, cg::BitmapFormat::ARGBPremultiplied, pixels)->PNGRepresentation();
    return std::string(data->view());
}

// Built once at static initialisation and served by route, so tests compare received bytes to
// these strings.
const std::string RedPicture = pngOf(255, 0, 0);
const std::string BluePicture = pngOf(0, 0, 255);

double redOf(const ui::ImageView& view)
{
    // -1 when the view has no image, so EXPECT_NEAR to 1 fails instead of crashing.
    return view.image() ? view.image()->CGImage()->colorAtPixel(0, 0).red : -1;
}

double blueOf(const ui::ImageView& view)
{
    return view.image() ? view.image()->CGImage()->colorAtPixel(0, 0).blue : -1;
}

// One success callback as received; url is empty when the callback's URL is null.
struct Answer {
    std::shared_ptr<ns::Data> data;
    std::string url;
    bool isCache = false;
};

// Records successes in order, counts failures and keeps only the latest error.
class RecordingDelegate final : public WdWebDataManagerDelegate {
public:
    void webDataManagerDidFinishWithData(WdWebDataManager&, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::URL>& url, bool isCache) override
    {
        answers.push_back({ data, url ? url->absoluteString() : "", isCache });
    }
    void webDataManagerDidFailWithError(WdWebDataManager&, const std::shared_ptr<ns::Error>& error) override
    {
        ++failures;
        lastError = error;
    }

    std::vector<Answer> answers;
    int failures = 0;
    std::shared_ptr<ns::Error> lastError;
};

// The test's thread runs the main loop, whichever thread asks for it first.
struct MainThread {
    // m_main_thread is the fixture's first member, so setMainThread runs before the sandbox,
    // session and server are built.
    MainThread() { ns::RunLoop::setMainThread(); }
};

class WebCache : public ::testing::Test {
protected:
    // The server's handler calls route, which reads m_gate. m_gate is declared before m_server, so
    // it exists before the server can answer.
    WebCache()
        : m_server([this](const Server::Request& request) { return route(request); })
    {
        // The cache lives in the sandbox's caches directory under DataCache. The indicator starts
        // hidden so visibility checks see only this case's activity.
        m_cache = WdDataCache::create(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "DataCache"));
        m_manager = WdWebDataManager::create(m_cache);
        WdWebDataManager::setSharedManagerForTesting(m_manager);
        ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    }
    ~WebCache() override
    {
        // Opens the gate first so held replies can finish and be drained.
        m_gate->open();
        // Lookups and downloads still under way finish here, not in the next case run in this
        // process, where they would count as its activity: a disk lookup hands a miss to the main
        // loop, which starts a download, which ends on the main loop.
        auto main = ns::RunLoop::main();
        // At most 100 rounds. Each round waits for disk lookups, then runs the main loop until a
        // block posted behind their results has run. It stops once no waiter, activity or queued
        // lookup is left; otherwise it gives activities up to a second to end.
        for (int round = 0; round < 100; ++round) {
            m_cache->cacheOutQueue()->waitUntilAllOperationsAreFinished();
            bool drained = false;
            main->perform([&] { drained = true; });
            main->runUntil([&] { return drained; }, 10);
            if (m_manager->waitingCount() == 0 && activities() == 0 && m_cache->cacheOutQueue()->operationCount() == 0)
                break;
            main->runUntil([&] { return activities() == 0; }, 1);
        }
        // Clears the shared manager and waits for both cache queues so no write or lookup outlives
        // the sandbox.
        WdWebDataManager::setSharedManagerForTesting(nullptr);
        m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
        m_cache->cacheOutQueue()->waitUntilAllOperationsAreFinished();
    }

    Server::Reply route(const Server::Request& request)
    {
        Server::Reply reply;
        if (request.target == "/red.png" || request.target == "/red-held.png")
            reply.body = RedPicture;
        else if (request.target == "/blue.png" || request.target == "/blue-held.png")
            reply.body = BluePicture;
        else if (request.target == "/text")
            reply.body = "not a picture";
        else if (request.target == "/endless.png")
            reply.body = RedPicture + std::string(WdWebDataDownloader::MaximumDataLength, 'x');
        else if (request.target == "/broken.png") {
            reply.body = RedPicture;
            // The connection closes after 10 body bytes, so the download fails partway.
            reply.closeAfterBodyBytes = 10;
        } else {
            reply.status = 404;
            reply.body = "missing";
        }
        // Any "-held" path waits on the gate, whatever picture it serves.
        if (request.target.find("-held") != std::string::npos)
            reply.gate = m_gate;
        return reply;
    }

    std::shared_ptr<ns::URL> url(const std::string& path) { return ns::URL::URLWithString(m_server.url(path)); }
    // The cache key is the absolute address string, while url() wraps the same string as a URL.
    std::string key(const std::string& path) { return m_server.url(path); }
    bool indicatorVisible() { return ui::Application::sharedApplication().isNetworkActivityIndicatorVisible(); }
    int activities() { return WdNetworkActivityIndicator::sharedActivityIndicator()->activityCount(); }
    bool fileExists(const std::string& path) { return std::filesystem::exists(m_cache->cachePathForKey(key(path))); }

    MainThread m_main_thread;
    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    Server m_server;
    std::shared_ptr<WdDataCache> m_cache;
    std::shared_ptr<WdWebDataManager> m_manager;
};

std::string md5sumOf(const std::string& text)
{
    diru::testing::TemporaryDirectory folder;
    std::string path = folder.file("key");
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    FILE* pipe = ::popen(("md5sum '" + path + "'").c_str(), "r");
    char digest[33] = {};
    size_t read = pipe ? std::fread(digest, 1, 32, pipe) : 0;
    if (pipe)
        ::pclose(pipe);
    return std::string(digest, read);
}

} // namespace

TEST_F(WebCache, fileNamesAreTheMd5OfTheAddress)
{
    EXPECT_EQ(m_cache->diskCachePath(), ns::sandbox::cachesDirectory() + "/DataCache");
    EXPECT_TRUE(std::filesystem::is_directory(m_cache->diskCachePath()));
    // Covers a plain key, a server address, non-ASCII text with a query, and the empty key.
    for (std::string text : { std::string("abc"), key("/red.png"), std::string("http://例子.cn/图片.png?a=1&b=2"), std::string() }) {
        std::string expected = md5sumOf(text);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(m_cache->cachePathForKey(text), m_cache->diskCachePath() + "/" + expected) << text;
    }
}

TEST_F(WebCache, twoViewsShareOneDownloadAndAThirdIsAnsweredFromMemory)
{
    // An earlier download first: every downloader made must leave the indicator counting once.
    auto earlier = std::make_shared<RecordingDelegate>();
    m_manager->downloadWithURL(url("/blue.png"), earlier);
    ASSERT_TRUE(spin([&] { return earlier->answers.size() == 1; }));
    EXPECT_EQ(activities(), 0);

    auto first = ui::ImageView::create(cg::RectMake(0, 0, 4, 4));
    auto second = ui::ImageView::create(cg::RectMake(0, 0, 4, 4));
    setImageWithURL(*first, url("/red-held.png"));
    setImageWithURL(*second, url("/red-held.png"));
    ASSERT_TRUE(spin([&] { return m_manager->waitingCount() == 2; }));
    // Two waiters share one download, and the indicator counts one activity.
    EXPECT_EQ(m_manager->runningDownloadCount(), 1u);
    EXPECT_EQ(activities(), 1);
    EXPECT_TRUE(indicatorVisible());

    m_gate->open();
    ASSERT_TRUE(spin([&] { return first->image() && second->image(); }));
    EXPECT_NEAR(redOf(*first), 1, 0.01);
    EXPECT_NEAR(redOf(*second), 1, 0.01);
    // Two requests: the earlier blue download and the one shared red download.
    EXPECT_EQ(m_server.requests().size(), 2u);
    EXPECT_EQ(m_manager->runningDownloadCount(), 0u);
    EXPECT_EQ(activities(), 0);
    EXPECT_FALSE(indicatorVisible());

    // Memory answers at once, on the calling thread.
    auto third = ui::ImageView::create(cg::RectMake(0, 0, 4, 4));
    setImageWithURL(*third, url("/red-held.png"));
    // Checked with no spin, so memory answers synchronously.
    EXPECT_NEAR(redOf(*third), 1, 0.01);
    EXPECT_EQ(m_server.requests().size(), 2u);
    // The file is written in the background after the download.
    ASSERT_TRUE(spin([&] { return fileExists("/red-held.png"); }));
}

TEST_F(WebCache, cancellingOneOfTwoWaitersLeavesTheDownloadForTheOther)
{
    auto placeholder = cg::Image::imageWithData(*ns::Data::withString(BluePicture));
    auto kept = ui::ImageView::create();
    auto cancelled = ui::ImageView::create();
    setImageWithURL(*kept, url("/red-held.png"));
    setImageWithURL(*cancelled, url("/red-held.png"), false, placeholder);
    ASSERT_TRUE(spin([&] { return m_manager->waitingCount() == 2; }));

    cancelCurrentImageLoad(*cancelled);
    // Cancelling one waiter leaves the download running and the indicator on.
    EXPECT_EQ(m_manager->waitingCount(), 1u);
    EXPECT_EQ(m_manager->runningDownloadCount(), 1u);
    EXPECT_TRUE(indicatorVisible());

    m_gate->open();
    ASSERT_TRUE(spin([&] { return kept->image() != nullptr; }));
    EXPECT_NEAR(redOf(*kept), 1, 0.01);
    // The cancelled view keeps its blue placeholder.
    EXPECT_NEAR(blueOf(*cancelled), 1, 0.01);
    EXPECT_FALSE(indicatorVisible());
}

TEST_F(WebCache, cancellingTheLastWaiterCancelsTheDownload)
{
    auto view = ui::ImageView::create();
    setImageWithURL(*view, url("/red-held.png"));
    ASSERT_TRUE(spin([&] { return m_manager->waitingCount() == 1 && m_server.requests().size() == 1; }));
    EXPECT_TRUE(indicatorVisible());

    cancelCurrentImageLoad(*view);
    // With no waiter left the download is cancelled and the activity stops at once.
    EXPECT_EQ(m_manager->waitingCount(), 0u);
    EXPECT_EQ(m_manager->runningDownloadCount(), 0u);
    EXPECT_EQ(activities(), 0);
    EXPECT_FALSE(indicatorVisible());

    // The server's answer, once let go, reaches nobody.
    m_gate->open();
    // The never-true condition simply runs the loop for 0.5 s, giving any late answer time to
    // arrive.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(view->image());
    // Nothing was stored in memory either.
    EXPECT_FALSE(m_cache->dataFromKey(key("/red-held.png"), false));
}

TEST_F(WebCache, aReusedViewShowsOnlyItsNewAddress)
{
    // The lookup of the old address is already queued when the view moves on; it finds no file
    // and its download still answers the view, which must not show it.
    auto view = ui::ImageView::create();
    setImageWithURL(*view, url("/red.png"));
    setImageWithURL(*view, url("/blue-held.png"));
    // Waits until the red download has been stored, while the view, now waiting on the held blue
    // address, still shows nothing.
    ASSERT_TRUE(spin([&] { return m_cache->dataFromKey(key("/red.png"), false) != nullptr; }));
    EXPECT_FALSE(view->image());

    m_gate->open();
    ASSERT_TRUE(spin([&] { return view->image() != nullptr; }));
    EXPECT_NEAR(blueOf(*view), 1, 0.01);

    // The same when the old address is answered from its file.
    ASSERT_TRUE(spin([&] { return fileExists("/red.png"); }));
    // Memory is cleared so the red lookup must come from the file.
    m_cache->clearMemory();
    setImageWithURL(*view, url("/red.png"));
    cancelCurrentImageLoad(*view);
    ASSERT_TRUE(spin([&] { return m_cache->dataFromKey(key("/red.png"), false) != nullptr; }));
    // The later red answer from disk leaves the view's blue picture alone.
    EXPECT_NEAR(blueOf(*view), 1, 0.01);
}

TEST_F(WebCache, afterAMemoryWarningTheFileAnswersLater)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager->downloadWithURL(url("/red.png"), delegate);
    ASSERT_TRUE(spin([&] { return delegate->answers.size() == 1; }));
    // The first answer comes from the network, not the cache.
    EXPECT_FALSE(delegate->answers[0].isCache);
    ASSERT_TRUE(spin([&] { return fileExists("/red.png"); }));

    // A memory warning empties the memory layer but keeps the file.
    ns::NotificationCenter::defaultCenter()->postNotification(ui::ApplicationDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(m_cache->dataFromKey(key("/red.png"), false));

    m_manager->downloadWithURL(url("/red.png"), delegate);
    EXPECT_EQ(delegate->answers.size(), 1u) << "the file is read on the cache's queue";
    ASSERT_TRUE(spin([&] { return delegate->answers.size() == 2; }));
    EXPECT_TRUE(delegate->answers[1].isCache);
    EXPECT_EQ(delegate->answers[1].url, key("/red.png"));
    EXPECT_EQ(delegate->answers[1].data->view(), RedPicture);
    // Still one server request: the second answer came from the file.
    EXPECT_EQ(m_server.requests().size(), 1u);
    // And it is in memory again, until the application goes to the background.
    EXPECT_TRUE(m_cache->dataFromKey(key("/red.png"), false));
    // Entering the background empties memory as well.
    ns::NotificationCenter::defaultCenter()->postNotification(ui::ApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(m_cache->dataFromKey(key("/red.png"), false));
}

TEST_F(WebCache, dataThatIsNoPictureReachesTheWaitersButIsNotKept)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    // The view starts with a blue image, which must be replaced by none.
    auto view = ui::ImageView::createWithImage(cg::Image::imageWithData(*ns::Data::withString(BluePicture)));
    m_manager->downloadWithURL(url("/text"), delegate);
    setImageWithURL(*view, url("/text"));
    ASSERT_TRUE(spin([&] { return delegate->answers.size() == 1 && !view->image(); }));
    EXPECT_EQ(delegate->answers[0].data->view(), "not a picture");
    // Waits for store operations so the negative checks cannot pass early.
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(m_cache->dataFromKey(key("/text")));
    EXPECT_FALSE(fileExists("/text"));
}

TEST_F(WebCache, aFailedDownloadIsReportedAndTriedAgainLater)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager->downloadWithURL(url("/broken.png"), delegate);
    ASSERT_TRUE(spin([&] { return delegate->failures == 1; }));
    // A failed download gives no data callback and leaves no activity.
    EXPECT_TRUE(delegate->answers.empty());
    EXPECT_EQ(activities(), 0);
    m_manager->downloadWithURL(url("/broken.png"), delegate);
    ASSERT_TRUE(spin([&] { return delegate->failures == 2; }));
    // The failure is not cached: the second call reaches the server again.
    EXPECT_EQ(m_server.requests().size(), 2u);
}

TEST_F(WebCache, aDownloadPastItsBoundFailsInsteadOfFillingTheMemory)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager->downloadWithURL(url("/endless.png"), delegate);
    ASSERT_TRUE(spin([&] { return delegate->failures + delegate->answers.size() == 1; }));
    // The message reads answers[0] only when the assert fails, which means an answer exists.
    ASSERT_TRUE(delegate->answers.empty()) << delegate->answers[0].data->length() << " bytes handed over";
    ASSERT_NE(delegate->lastError, nullptr);
    // The error code names the exceeded length bound.
    EXPECT_EQ(delegate->lastError->code(), net::URLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(m_manager->runningDownloadCount(), 0u);
    EXPECT_EQ(activities(), 0);
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(fileExists("/endless.png"));
}

TEST_F(WebCache, nilAddressesAndDelegatesAskForNothing)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager->downloadWithURL(nullptr, delegate);
    m_manager->downloadWithURL(url("/red.png"), nullptr);
    EXPECT_EQ(m_manager->waitingCount(), 0u);
    EXPECT_FALSE(m_manager->dataWithURL(nullptr));
    // An explicit null placeholder leaves no image; omitting it gives default_logo.png.
    auto view = imageViewWithURL(cg::RectMake(0, 0, 10, 10), std::nullopt, nullptr);
    EXPECT_FALSE(view->image());
    auto logo = imageViewWithURL(cg::RectMake(0, 0, 10, 10), std::nullopt);
    EXPECT_EQ(logo->image(), ui::imageNamed("default_logo.png"));
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    // No nil address or nil delegate caused a request.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(WebCache, buttonsShowThePictureForTheNormalState)
{
    auto button = buttonWithURL(cg::RectMake(0, 0, 20, 20), key("/red.png"));
    auto placeholder = ui::imageNamed("deafault_logo.png");
    ASSERT_TRUE(placeholder);
    // buttonWithURL shows its placeholder for the normal state until the download replaces it.
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal), placeholder);
    ASSERT_TRUE(spin([&] { return button->imageForState(ui::ControlStateNormal) != placeholder; }));
    EXPECT_NEAR(button->imageForState(ui::ControlStateNormal)->CGImage()->colorAtPixel(0, 0).red, 1, 0.01);
    // A nil placeholder clears the image; data that is no picture leaves it so.
    setImageWithURL(*button, url("/text"));
    EXPECT_FALSE(button->imageForState(ui::ControlStateNormal));
}

TEST_F(WebCache, storesKeepsAndRemovesFiles)
{
    auto red = ns::Data::withString(RedPicture);
    // k1 goes to memory and disk, k2 passes false and stays memory-only, and k3 is text, which is
    // not kept.
    m_cache->storeData(red, std::string("k1"));
    m_cache->storeData(red, std::string("k2"), false);
    m_cache->storeData(ns::Data::withString("text"), std::string("k3"));
    m_cache->storeData(nullptr, std::string("k4"));
    m_cache->storeData(red, std::nullopt);
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(std::filesystem::exists(m_cache->cachePathForKey("k1")));
    EXPECT_FALSE(std::filesystem::exists(m_cache->cachePathForKey("k2")));
    EXPECT_TRUE(m_cache->dataFromKey(std::string("k2"), false));
    EXPECT_FALSE(m_cache->dataFromKey(std::string("k3")));
    EXPECT_FALSE(m_cache->dataFromKey(std::nullopt));

    m_cache->removeDataForKey(std::string("k1"));
    EXPECT_FALSE(m_cache->dataFromKey(std::string("k1")));
    EXPECT_FALSE(std::filesystem::exists(m_cache->cachePathForKey("k1")));

    // Files not touched for over a week go; newer ones stay.
    m_cache->storeData(red, std::string("old"));
    m_cache->storeData(red, std::string("new"));
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    // Current time in Unix seconds, so that file times can be set relative to MaximumFileAge.
    double now = ns::currentTime() + ns::TimeIntervalSince1970AtReferenceDate;
    // Converts Unix seconds to the filesystem clock by their offset from now.
    auto at = [](double seconds) {
        return std::filesystem::file_time_type::clock::now()
            + std::chrono::duration_cast<std::filesystem::file_time_type::duration>(std::chrono::duration<double>(seconds - static_cast<double>(std::time(nullptr))));
    };
    // "old" is 60 s past the age limit and "new" is 60 s within it.
    std::filesystem::last_write_time(m_cache->cachePathForKey("old"), at(now - WdDataCache::MaximumFileAge - 60));
    std::filesystem::last_write_time(m_cache->cachePathForKey("new"), at(now - WdDataCache::MaximumFileAge + 60));
    m_cache->cleanDisk();
    EXPECT_FALSE(std::filesystem::exists(m_cache->cachePathForKey("old")));
    EXPECT_TRUE(std::filesystem::exists(m_cache->cachePathForKey("new")));

    m_cache->clearDisk();
    // clearDisk empties the directory but keeps it.
    EXPECT_TRUE(std::filesystem::is_directory(m_cache->diskCachePath()));
    EXPECT_TRUE(std::filesystem::is_empty(m_cache->diskCachePath()));
}

TEST_F(WebCache, memoryAndFilesAreSafeAcrossThreads)
{
    // Writers, clearers and readers at once: the memory dictionary is locked, and a file is
    // either absent or whole, never half written.
    std::string big = pngOf(10, 200, 30, 400);
    std::string other = pngOf(200, 10, 30, 300);
    auto first = ns::Data::withString(big), second = ns::Data::withString(other);
    std::string path = m_cache->cachePathForKey("shared");
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    // The reader counts any read that matches neither whole picture.
    std::thread reader([&] {
        while (!done) {
            auto read = ns::Data::dataWithContentsOfFile(path);
            if (read && read->view() != big && read->view() != other)
                ++torn;
        }
    });
    std::thread clearer([&] {
        for (int i = 0; i < 200; ++i) {
            m_cache->clearMemory();
            m_cache->dataFromKey(std::string("shared"), true);
        }
    });
    for (int i = 0; i < 100; ++i)
        m_cache->storeData(i % 2 ? first : second, std::string("shared"));
    clearer.join();
    // Waits for queued writes before stopping the reader, so every write is observed.
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);

    // Many keys from several threads, so that the dictionary grows and is emptied under readers.
    auto small = ns::Data::withString(RedPicture);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                // Example: (i * 7 + t) % 300 spreads the threads over 300 keys, and thread 0
                // clears memory every 50th iteration.
                std::string key = "k" + std::to_string((i * 7 + t) % 300);
                if (t == 0 && i % 50 == 0)
                    m_cache->clearMemory();
                else if (i % 2)
                    m_cache->storeData(small, key, false);
                else if (auto data = m_cache->dataFromKey(key, false)) {
                    EXPECT_EQ(data->view(), RedPicture);
                }
            }
        });
    for (auto& worker : workers)
        worker.join();
}

TEST(WdNetworkActivityIndicator, countsActivities)
{
    ui::testing::Session session;
    auto indicator = WdNetworkActivityIndicator::sharedActivityIndicator();
    auto& application = ui::Application::sharedApplication();
    indicator->startActivity();
    indicator->startActivity();
    indicator->stopActivity();
    EXPECT_TRUE(application.isNetworkActivityIndicatorVisible());
    indicator->stopActivity();
    EXPECT_FALSE(application.isNetworkActivityIndicatorVisible());
    // A stop at zero keeps the count at 0, so the next start shows the indicator again.
    indicator->stopActivity();
    EXPECT_EQ(indicator->activityCount(), 0);
    indicator->startActivity();
    EXPECT_TRUE(application.isNetworkActivityIndicatorVisible());
    indicator->stopActivity();
}

TEST(WebCacheShared, instancesAreMadeOnceWhoeverAsksFirst)
{
    diru::testing::TemporarySandbox sandbox;
    std::vector<std::thread> threads;
    // Six threads call all three shared getters, and each list must hold a single pointer.
    std::vector<const void*> managers(6), caches(6), indicators(6);
    for (size_t i = 0; i < managers.size(); ++i)
        threads.emplace_back([&, i] {
            managers[i] = WdWebDataManager::sharedManager().get();
            caches[i] = WdDataCache::sharedDataCache().get();
            indicators[i] = WdNetworkActivityIndicator::sharedActivityIndicator().get();
        });
    for (auto& thread : threads)
        thread.join();
    for (auto* list : { &managers, &caches, &indicators })
        EXPECT_EQ(std::set<const void*>(list->begin(), list->end()).size(), 1u);
    // The shared manager uses the shared cache, placed in the sandbox's caches directory.
    EXPECT_EQ(WdWebDataManager::sharedManager()->dataCache(), WdDataCache::sharedDataCache());
    EXPECT_EQ(WdDataCache::sharedDataCache()->diskCachePath(), ns::sandbox::cachesDirectory() + "/DataCache");
}
