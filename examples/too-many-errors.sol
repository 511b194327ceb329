absent1	1
absent2	1
absent3	1
absent4	1
absent5	1
absent6	1
absent7	1
absent8	1
