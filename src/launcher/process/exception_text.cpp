/*
 * Turns a caught exception into message text: a fixed text for an allocation failure, what() for a
 * standard exception, and a fixed fallback otherwise.
 */
#include "launcher/process/exception_text.h"

#include <new>

namespace tl {

std::string exception_text(const std::exception_ptr& caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc&) {
        return "memória insuficiente";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "falha inesperada";
    }
}

}  // namespace tl
