# What `cmake --graphviz=FILE BUILD-DIR` draws: the project's libraries and
# programs and which links which, without the tests, the benchmarks and the
# outside libraries. Every include runs along these arrows, since a target
# sees only the headers of itself and of what it links.
set(GRAPHVIZ_GRAPH_NAME "quellbrook_upgrader")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_tests$" "^test_" "^device_test_fixture$" "^emulated_brick" "^usb_probe$"
    "^cli_sim_run$" "^bench_" "^fuzz_" "^wxbase_only$")
