/*
 * Loads a named PNG from the kit's resource bundle inside the main bundle; a missing bundle
 * folder, bundle or file yields nil.
 */
#include "partner-kit/screens/kit_bundle.h"

#include "platform/foundation/bundle.h"

namespace corvo {

std::shared_ptr<cg::Image> kitBundleImage(std::string_view name)
{
    auto folder = ns::Bundle::mainBundle()->pathForResource("CorvoOpenApi_IOS_Bundle", "bundle");
    if (!folder)
        return nullptr;
    auto bundle = ns::Bundle::bundleWithPath(*folder);
    auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
    return path ? cg::Image::imageWithContentsOfFile(*path) : nullptr;
}

} // namespace corvo
