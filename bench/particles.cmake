# Particle simulation: one system beside a plain loop over the same particles, and the
# manager's per-frame slices beside simulating the systems in turn.
if(TARGET mrv_renderer_particles)
  mrv_bench(bench_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/particles_bench.cpp DEPS mrv_renderer_particles
    mrv_renderer_models)
endif()
