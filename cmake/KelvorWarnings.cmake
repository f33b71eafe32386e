# kelvor_warnings: an interface target every project target links, so the flags live in one place.
add_library(kelvor_warnings INTERFACE)
target_compile_options(kelvor_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(KELVOR_WERROR)
  target_compile_options(kelvor_warnings INTERFACE -Werror)
  target_compile_definitions(kelvor_warnings INTERFACE QT_FORCE_ASSERTS _GLIBCXX_ASSERTIONS)
endif()
if(KELVOR_SANITIZE)
  target_compile_options(kelvor_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(kelvor_warnings INTERFACE -fsanitize=address,undefined)
endif()
