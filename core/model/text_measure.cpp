/*
 * Keeps one process-wide measurer behind a mutex, so install and shared may run on any thread;
 * shared returns its own reference, so a later install cannot free a measurer a caller still uses.
 */
#include "core/model/text_measure.h"

#include "platform/foundation/object.h"

#include <mutex>

namespace core {

namespace {

std::mutex s_measure_lock;
std::shared_ptr<const TextMeasure> s_measure;

} // namespace

void TextMeasure::install(std::shared_ptr<const TextMeasure> measure)
{
    std::lock_guard lock(s_measure_lock);
    s_measure = std::move(measure);
}

std::shared_ptr<const TextMeasure> TextMeasure::shared()
{
    std::lock_guard lock(s_measure_lock);
    if (!s_measure)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "no text measurer is installed: row heights cannot measure text");
    return s_measure;
}

} // namespace core
