// The game protocol's packet kinds, declared once: the client-to-server game packets, the
// connection-opening handshake packets, the server-to-client packets and the sub-messages of the
// batched zone update. Each row is (opcode, size kind[, handler group]); the size kind is the
// payload length, VarByte (-1) or VarShort (-2). The descriptor tables, the size lookups and the
// name table are generated from these lists; handler registrars select their rows by group.
#pragma once

// X(opcode, size)
#define MRV_CLIENT_PACKETS(X) \
    X(0, 8) X(1, -2) X(2, -1) X(3, -2) X(4, -1) X(5, 0) \
    X(6, 4) X(7, 11) X(8, 3) X(9, -1) X(10, 4) X(11, -1) \
    X(12, -2) X(13, 0) X(14, 8) X(15, -1) X(16, 8) X(17, -1) \
    X(18, 17) X(19, 15) X(20, -1) X(21, 6) X(22, 6) X(23, 2) \
    X(24, 9) X(25, -1) X(26, 3) X(27, -1) X(28, 1) X(29, 3) \
    X(30, -1) X(31, -2) X(32, 3) X(33, 9) X(34, 3) X(35, 3) \
    X(36, 7) X(37, 7) X(38, 7) X(39, 3) X(40, 3) X(41, 3) \
    X(42, 9) X(43, 8) X(44, 3) X(45, -1) X(46, 3) X(47, 16) \
    X(48, 3) X(49, 12) X(50, -1) X(51, 16) X(52, 9) X(53, -2) \
    X(54, 8) X(55, 1) X(56, 4) X(57, 1) X(58, 8) X(59, 4) \
    X(60, 9) X(61, -1) X(62, 8) X(63, 4) X(64, 9) X(65, 2) \
    X(66, 6) X(67, 15) X(68, 7) X(69, -2) X(70, -2) X(71, -1) \
    X(72, 3) X(73, -1) X(74, -1) X(75, 7) X(76, 1) X(77, 0) \
    X(78, -2) X(79, 0) X(80, -1) X(81, -1) X(82, 4) X(83, 8) \
    X(84, -1) X(85, -1) X(86, -1) X(87, 8) X(88, 3) X(89, 2) \
    X(90, -1) X(91, 9) X(92, -2) X(93, 7) X(94, -1) X(95, 5) \
    X(96, 0) X(97, -1) X(98, 3) X(99, 18) X(100, 11) X(101, -2) \
    X(102, 4) X(103, 1) X(104, 9) X(105, -1) X(106, -1) X(107, -2) \
    X(108, 4) X(109, 7) X(110, -1) X(111, 9) X(112, 3) X(113, 4) \
    X(114, -2) X(115, 18) X(116, 3) X(117, 5) X(118, 0) X(119, 4) \
    X(120, 1) X(121, 1) X(122, -1) X(123, 4) X(124, 8) X(125, -2)

// X(opcode, size), in the table's insertion order.
#define MRV_HANDSHAKE_PACKETS(X) \
    X(14, 0) X(15, -1) X(16, -2) X(19, -2) X(23, 4) X(24, -1) \
    X(26, 0) X(27, 0) X(28, -2) X(29, -2) X(30, -2) X(31, 4)

// X(opcode, size, group)
#define MRV_SERVER_PACKETS(X) \
    X(0, -1, Unassigned) X(1, -2, Unassigned) X(2, -1, Unassigned) X(3, -2, Unassigned) \
    X(4, -1, Unassigned) X(5, 8, Unassigned) X(6, -2, ZoneBatch) X(7, 10, Unassigned) \
    X(8, -1, Unassigned) X(9, 6, Unassigned) X(10, 2, Unassigned) X(11, 8, Unassigned) \
    X(12, 8, Unassigned) X(13, -2, Unassigned) X(14, -1, Unassigned) X(15, 12, Unassigned) \
    X(16, 10, Unassigned) X(17, 0, Unassigned) X(18, 10, Unassigned) X(19, 29, Unassigned) \
    X(20, 25, Unassigned) X(21, -2, Unassigned) X(22, 6, Unassigned) X(23, 10, Unassigned) \
    X(24, -1, Unassigned) X(25, 25, Unassigned) X(26, 6, Unassigned) X(27, 5, Unassigned) \
    X(28, 1, Unassigned) X(29, 4, Unassigned) X(30, -2, Unassigned) X(31, -2, Unassigned) \
    X(32, 1, Unassigned) X(33, 6, Unassigned) X(34, -2, Unassigned) X(35, 19, Unassigned) \
    X(36, -2, Unassigned) X(37, -2, Unassigned) X(38, 0, Unassigned) X(39, 8, Unassigned) \
    X(40, -1, Unassigned) X(41, -1, Unassigned) X(42, 8, Unassigned) X(43, 0, Unassigned) \
    X(44, 23, Unassigned) X(45, 2, Unassigned) X(46, -1, Unassigned) X(47, 21, Unassigned) \
    X(48, 10, Unassigned) X(49, -2, Unassigned) X(50, 3, Unassigned) X(51, -1, Unassigned) \
    X(52, 0, Unassigned) X(53, 25, Unassigned) X(54, 14, Unassigned) X(55, 5, Unassigned) \
    X(56, 3, Unassigned) X(57, -2, Unassigned) X(58, -2, NoHandler) X(59, 1, Unassigned) \
    X(60, 2, Unassigned) X(61, -1, Unassigned) X(62, 0, Unassigned) X(63, 4, Unassigned) \
    X(64, -2, Unassigned) X(65, 6, Unassigned) X(66, 10, Unassigned) X(67, 3, Unassigned) \
    X(68, 7, Unassigned) X(69, 1, Unassigned) X(70, 5, Unassigned) X(71, 3, Unassigned) \
    X(72, -1, Unassigned) X(73, 2, Unassigned) X(74, -1, Unassigned) X(75, 10, Unassigned) \
    X(76, 0, Unassigned) X(77, -2, Unassigned) X(78, 8, Unassigned) X(79, 7, Unassigned) \
    X(80, 3, Unassigned) X(81, 4, Unassigned) X(82, 8, Unassigned) X(83, 6, Unassigned) \
    X(84, -2, Unassigned) X(85, -2, Unassigned) X(86, -1, Unassigned) X(87, 19, Unassigned) \
    X(88, 10, Unassigned) X(89, -2, Unassigned) X(90, 6, Unassigned) X(91, 6, Unassigned) \
    X(92, -1, Unassigned) X(93, 10, Unassigned) X(94, 11, Unassigned) X(95, 0, Unassigned) \
    X(96, 5, Unassigned) X(97, -1, Unassigned) X(98, 3, Unassigned) X(99, 4, Unassigned) \
    X(100, 1, Unassigned) X(101, 4, Unassigned) X(102, -1, Unassigned) X(103, 0, Unassigned) \
    X(104, 6, Unassigned) X(105, 7, Unassigned) X(106, -2, Unassigned) X(107, 3, Unassigned) \
    X(108, -2, Unassigned) X(109, 12, Unassigned) X(110, 3, Unassigned) X(111, 8, Unassigned) \
    X(112, -1, Unassigned) X(113, -2, Unassigned) X(114, 10, Unassigned) X(115, 8, Unassigned) \
    X(116, 6, Unassigned) X(117, 5, Unassigned) X(118, 0, Unassigned) X(119, 4, Unassigned) \
    X(120, -2, Unassigned) X(121, 11, Unassigned) X(122, 1, Unassigned) X(123, 20, Unassigned) \
    X(124, -2, Unassigned) X(125, 10, Unassigned) X(126, 32, Unassigned) X(127, 28, Unassigned) \
    X(128, 5, Unassigned) X(129, 9, Unassigned) X(130, 0, Unassigned) X(131, 1, Unassigned) \
    X(132, 1, Unassigned) X(133, 0, Unassigned) X(134, -1, Unassigned) X(135, 2, Unassigned) \
    X(136, -2, Unassigned) X(137, 1, Unassigned) X(138, 9, Unassigned) X(139, 3, Unassigned) \
    X(140, -2, Unassigned) X(141, -1, Unassigned) X(142, -1, Unassigned) X(143, -1, Unassigned) \
    X(144, 3, Unassigned) X(145, 8, Unassigned) X(146, -2, Unassigned) X(147, 2, Unassigned) \
    X(148, 4, Unassigned) X(149, -2, Unassigned) X(150, -2, Unassigned) X(151, 5, Unassigned) \
    X(152, 4, Unassigned) X(153, -2, Unassigned) X(154, 4, Unassigned) X(155, 3, Unassigned) \
    X(156, -1, Unassigned) X(157, 0, Unassigned) X(158, 5, Unassigned) X(159, 4, Unassigned) \
    X(160, -2, Unassigned) X(161, 6, Unassigned) X(162, 4, Unassigned) X(163, 21, Unassigned) \
    X(164, 3, Unassigned) X(165, 5, Unassigned) X(166, 1, Unassigned) X(167, 5, Unassigned) \
    X(168, 9, Unassigned) X(169, -2, Unassigned) X(170, 1, Unassigned) X(171, 8, Unassigned) \
    X(172, 1, Unassigned) X(173, 1, Unassigned) X(174, 0, Unassigned) X(175, 1, Unassigned) \
    X(176, 2, Unassigned) X(177, -1, Unassigned) X(178, 12, Unassigned) X(179, -2, Unassigned) \
    X(180, -2, Unassigned) X(181, 2, Unassigned) X(182, -2, Unassigned) X(183, 1, Unassigned) \
    X(184, 4, Unassigned) X(185, 3, Unassigned) X(186, -1, Unassigned) X(187, -2, Unassigned) \
    X(188, 1, Unassigned) X(189, 6, Unassigned) X(190, 6, Unassigned) X(191, 0, Unassigned) \
    X(192, 2, Unassigned) X(193, 2, Unassigned) X(194, -1, Unassigned)

// X(sub-opcode, size, group)
#define MRV_ZONE_PACKETS(X) \
    X(0, -1, Unassigned) X(1, 21, Unassigned) X(2, 5, Unassigned) X(3, 5, Unassigned) \
    X(4, 11, Unassigned) X(5, 11, Unassigned) X(6, -1, Unassigned) X(7, 7, Unassigned) \
    X(8, 20, Unassigned) X(9, 7, Unassigned) X(10, 3, Unassigned) X(11, 7, Unassigned) \
    X(12, 10, Unassigned) X(13, -1, Unassigned) X(14, 2, Unassigned)
