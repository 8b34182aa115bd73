# Run by CPack once the files to package are in place (CPACK_PRE_BUILD_SCRIPTS):
# signs the program there, after it was stripped and before makensis packs it.
execute_process(COMMAND "${CPACK_ZORVO_SIGN_COMMAND}" "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_ZORVO_PROGRAM}"
                COMMAND_ERROR_IS_FATAL ANY)
