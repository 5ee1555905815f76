/*
 * Builds and inspects error chains. wrapping copies the cause's kind and HTTP status onto the new
 * outer error and keeps the cause under shared ownership. hasInChain follows the cause() links
 * from the outer error inwards.
 */
#include "base/error.h"

namespace tov {

Error Error::wrapping(std::string text, Error cause) {
    Error error(std::move(text));
    error.kind_ = cause.kind_;
    error.httpStatus_ = cause.httpStatus_;
    error.cause_ = std::make_shared<const Error>(std::move(cause));
    return error;
}

Error Error::withKind(ErrorKind kind, std::uint32_t httpStatus) && {
    kind_ = kind;
    // A status above 65535, or any status given with a kind other than httpStatus, is stored as 0.
    httpStatus_ = kind == ErrorKind::httpStatus && httpStatus <= UINT16_MAX ? static_cast<std::uint16_t>(httpStatus) : 0;
    return std::move(*this);
}

bool Error::hasInChain(const std::string& text) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->failed() && e->text() == text) return true;
    }
    return false;
}

bool isNotExist(const Error& error) {
    if (!error) return false;
    const std::uint32_t code = error.systemCode();
    return code == kErrorFileNotFound || code == kErrorPathNotFound || code == kErrorBadNetPath;
}

}  // namespace tov
