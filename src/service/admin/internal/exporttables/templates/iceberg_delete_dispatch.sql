DROP TABLE IF EXISTS {{.DispatchTable}}
