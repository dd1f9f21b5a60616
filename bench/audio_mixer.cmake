# The mixing step with 64 playing channels making 1,024 frames, beside a plain multiply-add of the
# same 64 buffers into one stereo buffer and its 16-bit conversion; and the step from 32000 Hz.
if(TARGET mrv_audio)
  mrv_bench(bench_audio_mixer SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_mixer_bench.cpp DEPS mrv_audio)
endif()
