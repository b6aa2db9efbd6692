# What `cmake --install BUILD --prefix P` puts in place: in P/bin the six programs, kitbinder's
# registration helper (kitbinder looks for it beside itself) and the simulator; in
# P/share/ediconnect the audit tables' DDL and the sample files. The defaults compiled into the
# programs (the registry file, idocbarge's home) are cache settings of their own and do not
# follow the prefix.
include(GNUInstallDirs)

install(TARGETS idocharbor idocferry idocbarge taxtally msgcatalog kitbinder kitbinder_selfreg
                sapsim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(EDI_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/ediconnect)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/audit_loader/schema/
        DESTINATION ${EDI_SHARE_DIR}/schema)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/idoc/
        DESTINATION ${EDI_SHARE_DIR}/samples/idoc)
install(FILES ${PROJECT_SOURCE_DIR}/audit_loader/samples/audit_messages.xml
        DESTINATION ${EDI_SHARE_DIR}/samples/audit)
install(FILES ${PROJECT_SOURCE_DIR}/vat_report/samples/invoices.edi
        DESTINATION ${EDI_SHARE_DIR}/samples/vat)
