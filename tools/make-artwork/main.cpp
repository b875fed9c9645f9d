// make-artwork: draws every picture the screens load by name and writes it at scale 1 and 2.
//   make-artwork                   writes into the source tree's resources/
//   make-artwork --out DIR         writes into DIR instead
//   make-artwork --sheet PATH      also writes a contact sheet of all pictures to PATH
//   make-artwork --sheet PATH --only TEXT   the sheet shows only names containing TEXT
//   make-artwork --list            prints the table (name, size in points, cap insets as
//                                  top,left,bottom,right, role) and exits
// A file whose bytes would not change is left alone, so a rerun touches nothing.
#include "platform/foundation/file_io.h"
#include "platform/foundation/data.h"
#include "platform/graphics/image.h"
#include "tools/make-artwork/artwork.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#ifndef DIRU_RESOURCES_DIR
#define DIRU_RESOURCES_DIR "resources"
#endif

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make-artwork [--out DIR] [--sheet PATH [--only TEXT]] [--list]\n");
    return 2;
}

// Answers whether the file now holds the picture.
bool writePicture(const std::shared_ptr<cg::Image>& image, const std::string& path, bool& changed)
{
    auto png = cg::ImagePNGRepresentation(image);
    if (!png)
        return false;
    if (auto existing = ns::readFile(path); existing && *existing == png->vector()) {
        changed = false;
        return true;
    }
    changed = true;
    // The artwork is part of the source tree, read by whoever checks it out.
    return ns::writeFileAtomically(path, png->span(), 0644);
}

std::string insets(const cg::EdgeInsets& caps)
{
    if (caps == cg::EdgeInsets {})
        return "-";
    auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
    return n(caps.top) + "," + n(caps.left) + "," + n(caps.bottom) + "," + n(caps.right);
}

} // namespace

int main(int argc, char** argv)
{
    std::string out = DIRU_RESOURCES_DIR;
    std::string sheet;
    std::string only;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--sheet" && i + 1 < argc)
            sheet = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--list")
            list = true;
        else
            return usage();
    }

    if (list) {
        for (const auto& artwork : artwork::catalogue())
            std::printf("%-28s %4gx%-4g caps %-12s %s\n", std::string(artwork.name).c_str(), artwork.size.width,
                artwork.size.height, insets(artwork.capInsets).c_str(), std::string(artwork.role).c_str());
        return 0;
    }

    int written = 0, failed = 0;
    for (const auto& artwork : artwork::catalogue()) {
        for (int scale : { 1, 2 }) {
            std::string path = out + "/" + artwork::fileName(artwork, scale);
            // Pictures of inner bundles live in folders of their own.
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            bool changed = false;
            if (!writePicture(artwork::render(artwork, scale), path, changed)) {
                std::fprintf(stderr, "make-artwork: cannot write %s\n", path.c_str());
                ++failed;
            } else if (changed) {
                ++written;
            }
        }
    }
    std::printf("make-artwork: %zu pictures, %d files written, %d unchanged\n", artwork::catalogue().size(), written,
        static_cast<int>(artwork::catalogue().size() * 2) - written - failed);

    if (!sheet.empty()) {
        bool changed = false;
        if (!writePicture(artwork::contactSheet(only), sheet, changed)) {
            std::fprintf(stderr, "make-artwork: cannot write the sheet %s\n", sheet.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
