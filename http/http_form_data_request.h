// HttpFormDataRequest: an HTML-form upload — named text values and named files (from disk or
// memory) sent as application/x-www-form-urlencoded (text only) or multipart/form-data.
//
// Rules:
//  - Values are written as their description (numbers as their decimal text), in the order added.
//  - A file path that does not exist (or is a folder) fails the request with code 6 "No file
//    exists at <path>", reported when the request starts.
//  - In part headers, '"', CR and LF of names and file names are written %22, %0D and %0A, as
//    browsers do; a content type holding CR or LF fails the request with code 6.
//  - With a file the body is streamed from a temporary file on disk.
#pragma once

#include "http/http_request.h"

#include "platform/foundation/object.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace http {

class HttpFormDataRequest : public HttpRequest {
public:
    enum PostFormat { HttpPostFormatMultipart = 0, HttpPostFormatURLEncoded = 1 };
    static constexpr std::string_view Boundary = "0xKhTmLbOuNdArY";

    static std::shared_ptr<HttpFormDataRequest> requestWithURL(std::shared_ptr<ns::URL> url);
    HttpFormDataRequest(Token token, std::shared_ptr<ns::URL> url);

    void addPostValue(const ns::Id& value, const std::string& key);
    void addPostValue(const std::string& value, const std::string& key);
    void setPostValue(const ns::Id& value, const std::string& key);
    void setPostValue(const std::string& value, const std::string& key);
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key);
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key);
    void addData(const std::shared_ptr<ns::Data>& data, const std::string& key);
    void addData(const std::shared_ptr<ns::Data>& data, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key);
    void setData(const std::shared_ptr<ns::Data>& data, const std::string& key);
    void setData(const std::shared_ptr<ns::Data>& data, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key);

    void buildPostBody() override;
    std::shared_ptr<HttpRequest> copy() const override;
    std::string encodeURL(std::string_view text) const;

    int postFormat = HttpPostFormatURLEncoded;
    unsigned stringEncoding = StringEncodingUTF8;

    struct ValueEntry {
        std::string value;
        std::string key;
    };
    struct FileEntry {
        std::variant<std::string, std::shared_ptr<ns::Data>> data;
        std::string contentType;
        std::string fileName;
        std::string key;
    };
    const std::optional<std::vector<ValueEntry>>& postData() const { return m_post_data; }
    const std::optional<std::vector<FileEntry>>& fileData() const { return m_file_data; }

private:
    void buildMultipartFormDataPostBody();
    void buildURLEncodedPostBody();
    void appendPostString(const std::string& text);
    // Whether a value, a name or data in memory holds `boundary`.
    bool anyPartHolds(const std::string& boundary) const;
    // The usual boundary unless a part in memory holds it, or a file did (`usualHeldByAFile`).
    std::string chooseBoundary(bool usualHeldByAFile) const;
    // The parts, each file copied and looked at once; false when a file holds `boundary`.
    bool appendMultipartParts(const std::vector<ValueEntry>& values, const std::vector<FileEntry>& files, const std::string& boundary);
    // The text in `stringEncoding`; nullopt when it cannot be written in it.
    std::optional<std::string> encoded(const std::string& text) const;
    // The error for the first name or value `stringEncoding` cannot write; nil when all can.
    std::shared_ptr<ns::Error> firstUnwritableValue(const std::vector<ValueEntry>& values) const;
    static std::shared_ptr<ns::Error> unwritableError(const std::string& what);

    std::optional<std::vector<ValueEntry>> m_post_data;
    std::optional<std::vector<FileEntry>> m_file_data;
};

} // namespace http
