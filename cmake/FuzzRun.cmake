# The steps of a fuzz group's target (teskpy_add_fuzz_group), each run with cmake -P:
#   -DPROGRAM=... -DCORPUS=... -DSEEDS=... -DFINDINGS=... -DSECONDS=... -DMAX_LEN=...
#     runs one libFuzzer program. libFuzzer exits non-zero on a finding; that does not
#     stop the group, so its later targets still run and the report step fails.
#   -DREPORT=<findings folder of the group>
#     lists what the group's runs left there and fails when there is anything.

if(DEFINED REPORT)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${REPORT}/*")
  if(found)
    list(LENGTH found count)
    message(FATAL_ERROR "${count} finding(s) in ${REPORT}")
  endif()
  message(STATUS "No findings in ${REPORT}")
  return()
endif()

# What an earlier run found would make this one look failed.
file(REMOVE_RECURSE "${FINDINGS}")
file(MAKE_DIRECTORY "${CORPUS}" "${FINDINGS}")
execute_process(
  COMMAND "${PROGRAM}" "${CORPUS}" "${SEEDS}" -max_total_time=${SECONDS} -max_len=${MAX_LEN}
          -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "-artifact_prefix=${FINDINGS}/"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(GLOB saved "${FINDINGS}/*")
  if(NOT saved)
    # It stopped without saving an input (it could not start, or was killed): still a
    # failure the report must show.
    file(WRITE "${FINDINGS}/exit-status.txt" "${PROGRAM} ended with \"${status}\" and saved no input\n")
  endif()
  message(STATUS "${PROGRAM} ended with \"${status}\"; the group goes on")
endif()
