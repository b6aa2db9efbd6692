# taxtally's report text rendered to PDF for printing; the seeds are the printing tests' texts
# and the readers' expected reports (and the interchanges beside them).
edi_fuzz_target(fuzz_report_pdf
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_pdf_fuzz.cc
    LIBS fuzz_support print
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/report_pdf ${PROJECT_SOURCE_DIR}/vat_report/tests/edifact
           ${PROJECT_SOURCE_DIR}/vat_report/tests/tradacoms
    SECONDS 20)
