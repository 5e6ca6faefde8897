# Included by ctest after the discovered tests: the tests that listen to a sound server run
# one at a time with nothing beside them, as a listener's host is not a loaded one.
foreach(test IN LISTS clipvoice_tests_TESTS)
  if(test MATCHES "LiveSound\\.|LiveServerGone|Speechd|SpdSay|LiveServerTerminal\\.|StalledServer\\.|MuteServerRun\\.|ChineseLive\\.|/Voices\\.")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
