/*
 * Translates a fixed set of English system labels into Chinese when the device language starts
 * with "zh", searching the table in order. Any other language, and any label not in the table,
 * gets the English text back unchanged.
 */
#include "system_text.h"

#include "platform/foundation/device_record.h"

#include <array>
#include <utility>

namespace ui {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> Chinese { {
    { "Back", "返回" },
    { "Delete", "删除" },
    { "Cancel", "取消" },
    { "Done", "完成" },
    { "Edit", "编辑" },
    { "Save", "存储" },
    { "Undo", "撤销" },
    { "Redo", "重做" },
    { "Copy", "复制" },
    { "Send", "发送" },
    { "To:", "收件人:" },
    { "Cc/Bcc:", "抄送/密送:" },
    { "Subject:", "主题:" },
    { "New Message", "新邮件" },
    { "New Text Message", "新信息" },
    { "Attachment:", "附件:" },
    { "Camera", "相机" },
    { "Photos", "照片" },
    { "Saved Photos", "相机胶卷" },
    { "Choose a Photo", "选取照片" },
} };

} // namespace

std::string systemText(std::string_view english)
{
    // The language is read on every call, so a change of device language applies to the next
    // lookup.
    if (ns::DeviceRecord::current().language().starts_with("zh")) {
        for (auto& [key, text] : Chinese) {
            if (key == english)
                return std::string(text);
        }
    }
    return std::string(english);
}

} // namespace ui
