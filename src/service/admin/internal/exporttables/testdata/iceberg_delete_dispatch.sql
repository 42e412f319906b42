DROP TABLE IF EXISTS `exports`.`dispatch_7`
