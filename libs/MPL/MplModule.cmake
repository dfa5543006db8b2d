# The maps library: file media with their disk prompt, so far. The prompt's
# box is shown through the user-interface toolkit (Qt in pc/ only).
skyferry_module(MPL DEPS dsk fil win glo thr PRIVATE_DEPS tui dio Qt6::Widgets
  TEST_DEPS tui_testsupport Qt6::Widgets)
