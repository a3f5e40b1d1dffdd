// The request-signing keys of the SDK server, one place only. A build may replace them
// (ZVX_SDK_DEV_SIGN_KEY, ZVX_SDK_PROD_SIGN_KEY). They are never written to a log.
#pragma once

#ifndef ZVX_SDK_DEV_SIGN_KEY
#define ZVX_SDK_DEV_SIGN_KEY "a4a4510dda4d51c52f1dfcf979cc2f07"
#endif
#ifndef ZVX_SDK_PROD_SIGN_KEY
#define ZVX_SDK_PROD_SIGN_KEY "3542f03501fdad4f41385e65784f9fe1"
#endif

namespace vkn {
constexpr const char* kDevSignKey = ZVX_SDK_DEV_SIGN_KEY;
constexpr const char* kProdSignKey = ZVX_SDK_PROD_SIGN_KEY;
}  // namespace vkn
