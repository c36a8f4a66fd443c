// Code built for an instruction set beyond the base one, function by function:
// HXT_TARGET_BEGIN("avx2") before it and HXT_TARGET_END after it, so that no file needs -m
// flags and the rest of the program runs on any processor of the architecture.
#pragma once

#define HXT_PRAGMA_TEXT(...) #__VA_ARGS__
#if defined(__clang__)
#define HXT_TARGET_BEGIN(features) \
    _Pragma(HXT_PRAGMA_TEXT(clang attribute push(__attribute__((target(features))), apply_to = function)))
#define HXT_TARGET_END _Pragma("clang attribute pop")
#else
#define HXT_TARGET_BEGIN(features) _Pragma("GCC push_options") _Pragma(HXT_PRAGMA_TEXT(GCC target(features)))
#define HXT_TARGET_END _Pragma("GCC pop_options")
#endif
