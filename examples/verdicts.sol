crowded	1 2 3
crowded	1 3
