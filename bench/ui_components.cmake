# Interface components: creating and releasing components through the factory and its pools
# beside the same classes made on the heap.
mrv_bench(component_factory_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/component_factory_bench.cpp DEPS mrv_ui_components)
