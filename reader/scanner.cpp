#include "reader/scanner.h"

#include "platform/foundation/log.h"
#include "reader/image.h"
#include "reader/symbols.h"

namespace reader {

std::shared_ptr<CodeImageScanner> CodeImageScanner::create()
{
    return std::make_shared<CodeImageScanner>(Token {});
}

CodeImageScanner::CodeImageScanner(Token)
    : m_scanner(zbar_image_scanner_create())
{
}

CodeImageScanner::~CodeImageScanner()
{
    zbar_image_scanner_destroy(m_scanner);
}

void CodeImageScanner::setEnableCache(bool enable)
{
    zbar_image_scanner_enable_cache(m_scanner, enable);
}

bool CodeImageScanner::enableCache() const
{
    ns::assertFail("-[CodeImageScanner enableCache]", __LINE__);
    return false;
}

void CodeImageScanner::setSymbology(int symbology, int config, int value)
{
    zbar_image_scanner_set_config(m_scanner, static_cast<zbar_symbol_type_t>(symbology), static_cast<zbar_config_t>(config), value);
}

void CodeImageScanner::parseConfig(const std::string& text)
{
    zbar_symbol_type_t symbology;
    zbar_config_t config;
    int value;
    if (!zbar_parse_config(text.c_str(), &symbology, &config, &value))
        zbar_image_scanner_set_config(m_scanner, symbology, config, value);
}

int CodeImageScanner::scanImage(CodeImage* image)
{
    if (!image)
        return -1;
    zbar_image_t* zimg = image->codeImage();
    uint32_t format = zbar_image_get_format(zimg);
    // libzbar reads width x height bytes of a grey image whatever its data length says.
    if (format == FormatY800 || format == fourccOf('G', 'R', 'E', 'Y')) {
        unsigned long long needed = (unsigned long long)zbar_image_get_width(zimg) * zbar_image_get_height(zimg);
        if (!zbar_image_get_data(zimg) || zbar_image_get_data_length(zimg) < needed)
            return -1;
    }
    return zbar_scan_image(m_scanner, zimg);
}

std::shared_ptr<CodeSymbolSet> CodeImageScanner::results() const
{
    return CodeSymbolSet::initWithSymbolSet(zbar_image_scanner_get_results(m_scanner));
}

} // namespace reader
