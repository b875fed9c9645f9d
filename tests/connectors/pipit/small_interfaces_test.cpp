// The connector's smaller operations: a request's delegate, the picture of an image object,
// the two string operations and the sign-on view's rectangle drawing.
#include "connectors/pipit/message_objects.h"
#include "connectors/pipit/string_utils.h"
#include "connectors/pipit/web_view_drawing.h"

#include "platform/foundation/data.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using namespace pipit;

// Checks that a request refers to its delegate only weakly and that the delegate never reaches the
// request's stored dictionary.
TEST(PipitSmallInterfacesTest, ARequestsDelegateIsNotOwnedAndNotStored)
{
    // An empty subclass is enough, because the test only needs an object whose lifetime it
    // controls.
    struct Delegate final : PipitSDKRequestDelegate { };
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    EXPECT_TRUE(request->delegate.expired()) << "none at first";
    auto delegate = std::make_shared<Delegate>();
    request->delegate = delegate;
    EXPECT_EQ(request->delegate.lock(), delegate);
    auto stored = ns::MutableDictionary::create();
    request->storeToDictionary(*stored);
    // Descriptions are compared, so the stored keys must match this two-entry array exactly: the
    // class marker and the request id, with nothing else.
    EXPECT_EQ(ns::describe(stored->allKeys()), ns::describe(ns::Array::create({ ns::str("__class"), ns::str("requestID") })))
        << "the delegate does not travel";
    // This drops the test's only strong reference. The weak pointer expiring shows that nothing in
    // the request kept a count on the delegate.
    delegate.reset();
    EXPECT_TRUE(request->delegate.expired()) << "the request does not keep its delegate alive";
}

// First round-trips an authorize request through its dictionary. Then it walks a table of
// "__class" values through both the request mapper and the response mapper.
TEST(PipitSmallInterfacesTest, DictionariesMapToTheirClassWithinTheFamily)
{
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    request->redirectURI = "https://app.test/cb";
    request->scope = "all";
    auto stored = ns::MutableDictionary::create();
    request->storeToDictionary(*stored);
    // The base mapper returns the base type. The cast succeeding shows that "__class" chose the
    // concrete subclass.
    auto back = std::dynamic_pointer_cast<PPAuthorizeRequest>(PPBaseRequest::mappedObjectWithDictionary(stored));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->requestID, request->requestID);
    EXPECT_EQ(back->redirectURI, request->redirectURI);
    EXPECT_EQ(back->scope, request->scope);

    // Each row gives the class written under "__class", which mapper reads it, and the class that
    // should come back.
    struct Case {
        const char* className; // null: no "__class"
        bool request;          // mapped as a request (else as a response)
        const char* made;      // the class made; null: nothing
    };
    const Case cases[] = {
        { "PPSendMessageToPipitRequest", true, "PPSendMessageToPipitRequest" },
        { "PPAuthorizeResponse", false, "PPAuthorizeResponse" },
        { "PPBaseResponse", false, "PPBaseResponse" },
        { "PPAuthorizeResponse", true, nullptr }, // a response is no request
        { "PPAuthorizeRequest", false, nullptr },
        { "PPMessageObject", true, nullptr },     // registered, outside the family
        { "NoSuchClass", false, nullptr },
        { nullptr, true, nullptr },
    };
    // Every dictionary carries requestID "ID-1", so the rows that succeed can show that fields
    // were filled and not just the class chosen.
    for (const auto& c : cases) {
        auto dictionary = ns::MutableDictionary::create();
        dictionary->setObject(ns::str("ID-1"), "requestID");
        if (c.className)
            dictionary->setObject(ns::str(c.className), "__class");
        std::shared_ptr<PPDataTransferObject> object;
        if (c.request)
            object = PPBaseRequest::mappedObjectWithDictionary(dictionary);
        else
            object = PPBaseResponse::mappedObjectWithDictionary(dictionary);
        const std::string label = std::string(c.className ? c.className : "(none)") + (c.request ? " as request" : " as response");
        // The mapper gives no object for a class outside its family, an unknown name or a missing
        // "__class".
        if (!c.made) {
            EXPECT_FALSE(object) << label;
            continue;
        }
        ASSERT_TRUE(object) << label;
        EXPECT_EQ(object->className(), c.made);
        // Only the request rows check the id read from "requestID". The response rows check the
        // class alone.
        if (c.request) {
            EXPECT_EQ(object->objectID(), "ID-1") << label << ": filled from the dictionary";
        }
    }
    // A null dictionary yields no object.
    EXPECT_FALSE(PPBaseRequest::mappedObjectWithDictionary(nullptr));
}

// The picture is decoded from the encoded bytes in imageData. A 6 by 4 bitmap saved as PNG and as
// JPEG must come back at that size, while no data, or bytes that are no image, give no picture.
TEST(PipitSmallInterfacesTest, AnImageObjectsPictureComesFromItsData)
{
    // There are 6 by 4 pixels at 4 bytes each, all set to one value. The row stride passed below
    // is 6 * 4 = 24 bytes.
    std::vector<uint8_t> pixels(6 * 4 * 4, 0x80);
    auto picture = cg::Image::imageWithCGImage(cg::Bitmap::create(6, 4, cg::BitmapFormat::RGBNoAlpha, pixels, 6 * 4));
    struct Case {
        const char* what;
        std::shared_ptr<ns::Data> data;
        bool hasPicture;
    };
    const Case cases[] = {
        { "PNG data", cg::ImagePNGRepresentation(picture), true },
        { "JPEG data", cg::ImageJPEGRepresentation(picture, 1.0), true },
        { "no data", nullptr, false },
        { "bytes that are no picture", ns::Data::create({ 'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c' }), false },
    };
    for (const auto& c : cases) {
        auto object = PPImageObject::object();
        object->imageData = c.data;
        auto image = object->image();
        // Only whether a picture exists is compared here. The size check below runs only when
        // there is one.
        ASSERT_EQ(image != nullptr, c.hasPicture) << c.what;
        if (image) {
            // Only the size is checked, not the pixels, since JPEG is lossy even at quality 1.0.
            EXPECT_EQ(image->size(), cg::SizeMake(6, 4)) << c.what;
        }
    }
}

// Ranges count UTF-16 units as location and length. A range reaching past the end throws
// NSRangeException. Trimming strips whitespace and newlines at both ends, including U+3000.
TEST(PipitSmallInterfacesTest, ReplacingARangeAndTrimming)
{
    struct Case {
        const char* text;
        ns::Range range;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        { "http://a.test/cb#access_token=x", { 0, 17 }, "http://p.test/?", "http://p.test/?access_token=x" },
        { "abc", { 1, 1 }, "XYZ", "aXYZc" },
        { "abc", { 3, 0 }, "!", "abc!" },
        { "abc", { 0, 3 }, "", "" },
        { "微博😀尾", { 2, 2 }, "-", "微博-尾" }, // the emoji is two UTF-16 units
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByReplacingRange(*ns::str(c.text), c.range, c.replacement)->utf8(), c.expected) << c.text;
    // Against "abc" (3 units), {4, 0} starts past the end and {2, 2} ends at unit 4. With {1,
    // SIZE_MAX}, location plus length wraps to 0 in size_t, so this row throws only if the range
    // check does not rest on that sum.
    for (ns::Range outside : { ns::Range { 4, 0 }, ns::Range { 2, 2 }, ns::Range { 1, static_cast<size_t>(-1) } }) {
        try {
            stringByReplacingRange(*ns::str("abc"), outside, "x");
            // This line is reached only when no exception was thrown.
            ADD_FAILURE() << outside.location << "," << outside.length << " is outside";
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), ns::NSRangeException);
        }
    }

    const std::pair<const char*, const char*> trims[] = {
        { "  token \n", "token" },
        { "\t\r\n", "" },
        { "\u3000中 文\u3000", "中 文" },
        { "plain", "plain" },
    };
    for (const auto& [text, expected] : trims)
        EXPECT_EQ(trimmedString(*ns::str(text))->utf8(), expected) << text;
}

// Alpha (0 to 255) of the pixel whose top-left corner is (x, y) in a y-down image context.
int alphaAt(const cg::Bitmap& bitmap, int x, int y) { return int(std::lround(bitmap.colorAtPixel(x, y).alpha * 255)); }

// Fills a 20 by 12 red rectangle at (10, 10) in a 40 by 32 context at scale 1, once plain and once
// with radius 4, and reads alpha at fixed pixels. Then it strokes the border and checks which rows
// and columns the lines cover.
TEST(PipitSmallInterfacesTest, FilledRectanglesPlainOrRoundedAndTheBorder)
{
    const cg::Color red { 1, 0, 0, 1 };
    struct Case {
        cg::CGFloat radius;
        int corner;  // the pixel just inside the top-left corner
        int edge;    // a pixel on the left edge, half way down
        int inside;  // the middle
        int outside; // left of the rectangle
    };
    // A rectangle at (10, 10) of 20 by 12. Rounded, the figure lies half a point inside it.
    const Case cases[] = {
        { 0, 255, 255, 255, 0 },
        { 4, 0, 128, 255, 0 },
    };
    // With radius 4 the figure is inset half a point. Column 10 is then about half covered (128 of
    // 255, allowed to differ by 2), and the top-left pixel lies wholly outside the rounded corner.
    for (const auto& c : cases) {
        // Passing false for opaque gives the context an alpha channel, so untouched pixels read
        // alpha 0.
        cg::GraphicsBeginImageContextWithOptions(cg::SizeMake(40, 32), false, 1);
        drawRect(*cg::GraphicsGetCurrentContext(), cg::RectMake(10, 10, 20, 12), red, c.radius);
        auto bitmap = cg::GraphicsGetCurrentContext()->makeImage();
        cg::GraphicsEndImageContext();
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(alphaAt(*bitmap, 10, 10), c.corner);
        EXPECT_NEAR(alphaAt(*bitmap, 10, 16), c.edge, 2);
        EXPECT_EQ(alphaAt(*bitmap, 20, 16), c.inside);
        EXPECT_EQ(alphaAt(*bitmap, 9, 16), c.outside);
        // The rectangle spans rows 10 to 21, so row 22 is the first row below it.
        EXPECT_EQ(alphaAt(*bitmap, 20, 22), 0) << "nothing below";
    }

    // The border: one point wide, each side's line centred half a point inside that side, the
    // top one half a point above it.
    cg::GraphicsBeginImageContextWithOptions(cg::SizeMake(40, 32), false, 1);
    strokeLines(*cg::GraphicsGetCurrentContext(), cg::RectMake(10, 10, 20, 12), red);
    auto border = cg::GraphicsGetCurrentContext()->makeImage();
    cg::GraphicsEndImageContext();
    // Each entry is x, y and the expected alpha. The top line lands on row 9, the bottom line on
    // row 21, the left line on column 10 and the right line on column 29. Row 10, the middle and
    // column 30 stay clear.
    const std::tuple<int, int, int> pixels[] = {
        { 20, 9, 255 }, { 20, 10, 0 }, { 20, 21, 255 }, { 10, 16, 255 }, { 29, 16, 255 }, { 20, 16, 0 }, { 30, 16, 0 },
    };
    for (const auto& [x, y, alpha] : pixels)
        EXPECT_EQ(alphaAt(*border, x, y), alpha) << x << "," << y;
}

} // namespace
