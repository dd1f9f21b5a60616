// The game protocol's packet kinds, declared once: the client-to-server game packets, the
// connection-opening handshake packets, the server-to-client packets and the sub-messages of the
// batched zone update. Each row is (opcode, size kind[, handler group, handler body]); the size kind is the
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

// X(opcode, size, group, handler): the handler names the body the group's registrar stores;
// NoBody leaves the row without one.
#define MRV_SERVER_PACKETS(X) \
    X(0, -1, Dispatcher, HandleComponentColours) X(1, -2, Dispatcher, HandleScriptEvent) X(2, -1, Dispatcher, HandleGameMessage) \
    X(3, -2, Dispatcher, HandleGroupSettingsFull) X(4, -1, Dispatcher, HandleWalkOption) X(5, 8, Dispatcher, HandlePlaySoundBus8) \
    X(6, -2, ZoneBatch, HandleZoneBatch) X(7, 10, Zone, HandleAreaSound) X(8, -1, Zone, HandleLocAdd) \
    X(9, 6, Dispatcher, HandleSetComponentColour) X(10, 2, PlayerState, HandleStatusValueB) X(11, 8, Dispatcher, HandleSetComponentRemoteImage) \
    X(12, 8, Dispatcher, HandleSetComponentInteger) X(13, -2, Dispatcher, HandleFriendListUpdate) X(14, -1, Dispatcher, HandleNamedChannelChat) \
    X(15, 12, Dispatcher, HandleSetComponentSettings) X(16, 10, Dispatcher, HandleSetDestination) X(17, 0, Dispatcher, HandleCameraRetarget) \
    X(18, 10, Dispatcher, HandlePlaySound) X(19, 29, Dispatcher, HandleOpenItemStackInterface) X(20, 25, Dispatcher, HandleOpenNpcInterface) \
    X(21, -2, Dispatcher, HandlePrivateChat) X(22, 6, Dispatcher, HandleCameraTurnTo) X(23, 10, Dispatcher, HandleSetComponentModelView) \
    X(24, -1, Dispatcher, HandleChannelMember) X(25, 25, Dispatcher, HandleOpenPlayerInterface) X(26, 6, Variable, HandleClientVarSet32) \
    X(27, 5, Dispatcher, HandlePlayJingle) X(28, 1, ClientControl, HandleMinimapMode) X(29, 4, Dispatcher, HandleCameraAngles) \
    X(30, -2, Dispatcher, HandleGroupRosterUpdate) X(31, -2, Npc, HandleNpcUpdate) X(32, 1, Dispatcher, HandleSocialSetting) \
    X(33, 6, Variable, HandleVarBitSet32) X(34, -2, Dispatcher, HandlePathOverlay) X(35, 19, Dispatcher, HandleNpcAnimation) \
    X(36, -2, PlayerState, HandlePlayerUpdate) X(37, -2, Dispatcher, HandleGroupSettingsUpdate) X(38, 0, Dispatcher, HandleResetCameraDefault) \
    X(39, 8, Dispatcher, HandleSetComponentPosition) X(40, -1, Link, HandleIgnoredLink) X(41, -1, Zone, HandleLocAddCustom) \
    X(42, 8, Dispatcher, HandleMoveSubInterface) X(43, 0, Variable, HandleServerVarsStart) X(44, 23, Dispatcher, HandleOpenSubInterface) \
    X(45, 2, Zone, HandleLocRemove) X(46, -1, Dispatcher, HandleRosterPhrase) X(47, 21, Inventory, HandleServerSlot) \
    X(48, 10, Dispatcher, HandleLocAnimation) X(49, -2, Inventory, HandleInventoryPartial) X(50, 3, Variable, HandleVarBitSet8) \
    X(51, -1, Dispatcher, HandleRosterChat) X(52, 0, Variable, HandleServerVarsDrop) X(53, 25, Dispatcher, HandleProjectile) \
    X(54, 14, Dispatcher, HandleTargetMarker) X(55, 5, Dispatcher, HandleSetComponentBoolean) X(56, 3, Zone, HandleZoneClear) \
    X(57, -2, Variable, HandleClientVarTextFirst) X(58, -2, NoHandler, NoBody) X(59, 1, PlayerState, HandleStatusValueA) \
    X(60, 2, Dispatcher, HandleCountdown) X(61, -1, Dispatcher, HandleNamedPhrase) X(62, 0, Dispatcher, HandleRootInterfaceHook) \
    X(63, 4, Dispatcher, HandleSetComponentLocalPlayer3) X(64, -2, Dispatcher, HandleRegion) X(65, 6, Variable, HandleClientVarBitSet32) \
    X(66, 10, Dispatcher, HandleSetComponentModel7) X(67, 3, Inventory, HandleInventoryRemove) X(68, 7, Zone, HandleItemQuantity) \
    X(69, 1, Dispatcher, HandleResetCamera) X(70, 5, Dispatcher, HandlePlayMusic) X(71, 3, Variable, HandleClientVarSet8) \
    X(72, -1, Dispatcher, HandleNamedChannelPhrase) X(73, 2, Dispatcher, HandleChatFilters) X(74, -1, Dispatcher, HandleOverheadChat) \
    X(75, 10, Dispatcher, HandlePlaySound) X(76, 0, Dispatcher, HandleStopBus8Sounds) X(77, -2, Dispatcher, HandleIgnoreListUpdate) \
    X(78, 8, Dispatcher, HandleSetComponentSprite) X(79, 7, Zone, HandleLocAnimate) X(80, 3, Zone, HandleZoneBase) \
    X(81, 4, Dispatcher, HandleCloseSubInterface) X(82, 8, Dispatcher, HandleSetComponentModel) X(83, 6, Variable, HandleVarSet32) \
    X(84, -2, Dispatcher, HandleDynamicRegion) X(85, -2, Dispatcher, HandleChannelFull) X(86, -1, Dispatcher, HandlePrivatePhrase) \
    X(87, 19, Dispatcher, HandleSetRootInterface) X(88, 10, Dispatcher, HandleSetComponentObject) X(89, -2, Dispatcher, HandleSetComponentText) \
    X(90, 6, Variable, HandleStat) X(91, 6, Dispatcher, HandleSetComponentScroll) X(92, -1, Dispatcher, HandleRosterNotice) \
    X(93, 10, Dispatcher, HandleSetComponentModel3) X(94, 11, Dispatcher, HandlePlayAreaMusic) X(95, 0, Dispatcher, HandleSocialListsLoading) \
    X(96, 5, Dispatcher, HandleSetComponentHidden) X(97, -1, Variable, HandleClientVarTextIdFirst) X(98, 3, Zone, HandleItemRemove) \
    X(99, 4, PlayerState, HandleSessionAddress) X(100, 1, Dispatcher, HandleLogoutForget) X(101, 4, Dispatcher, HandleSetComponentLocalPlayer5) \
    X(102, -1, PlayerState, HandlePlayerOption) X(103, 0, Variable, HandleVarReset) X(104, 6, Dispatcher, HandleCameraShake) \
    X(105, 7, Zone, HandleItemAddForOthers) X(106, -2, Link, HandleOpenTwoPartLink) X(107, 3, Variable, HandleVarSet8) \
    X(108, -2, Inventory, HandleInventoryFull) X(109, 12, Dispatcher, HandleSpotEffect) X(110, 3, Variable, HandleClientVarBitSet8) \
    X(111, 8, Dispatcher, HandleSetComponentNpcHead) X(112, -1, Variable, HandleServerVarValue) X(113, -2, Dispatcher, HandleNamedChat) \
    X(114, 10, Dispatcher, HandleSetComponentSecondSetting) X(115, 8, Dispatcher, HandleSetComponentAnimation) X(116, 6, Dispatcher, HandleCameraMoveTo) \
    X(117, 5, Zone, HandleItemAdd) X(118, 0, Dispatcher, HandleReleaseCharacterModels) X(119, 4, Dispatcher, HandleHiddenAreaFocus) \
    X(120, -2, Dispatcher, HandleCameraMessage) X(121, 11, Zone, HandleTileEffect) X(122, 1, Dispatcher, HandleLogout) \
    X(123, 20, Zone, HandleTileProjectile) X(124, -2, Dispatcher, HandleGroupRosterFull) X(125, 10, Dispatcher, HandleSetComponentModel5) \
    X(126, 32, Dispatcher, HandleOpenSceneryInterface) X(127, 28, PlayerState, HandleClientUid) X(128, 5, GroupRecord, HandleGroupTableInsert) \
    X(129, 9, Dispatcher, HandleSetComponentRecolour) X(130, 0, Dispatcher, HandleWorldReady) X(131, 1, ClientControl, HandleWorldViewSetting) \
    X(132, 1, ClientControl, HandleFaceHereFlag) X(133, 0, Variable, HandleClientVarUploadAck) X(134, -1, Dispatcher, HandleGroupChannelPhrase) \
    X(135, 2, Dispatcher, HandleStopTaggedSounds) X(136, -2, Ignored, HandleIgnoredPayload) X(137, 1, PlayerState, HandleRemoveDisplayPlayer) \
    X(138, 9, Dispatcher, HandleSetComponentRetexture) X(139, 3, GroupRecord, HandleGroupCellClear) X(140, -2, Dispatcher, HandleConsoleCompletion) \
    X(141, -1, Dispatcher, HandleWorldSwitch) X(142, -1, Account, HandleTextReply) X(143, -1, ClientControl, HandleConsoleLine) \
    X(144, 3, PlayerState, HandleSessionEntity) X(145, 8, ClientControl, HandleEchoRequest) X(146, -2, PlayerState, HandleDisplayPlayerAppearance) \
    X(147, 2, GroupRecord, HandleGroupColumnRemove) X(148, 4, Dispatcher, HandlePrefetchSoundGroup) X(149, -2, GroupChannel, HandleGroupMemberVariables) \
    X(150, -2, ClientControl, HandleWorldListFragment) X(151, 5, Zone, HandleLocPreload) X(152, 4, Dispatcher, HandleTrackedValueA) \
    X(153, -2, GroupChannel, HandleGroupChannelSnapshot) X(154, 4, Dispatcher, HandlePreloadSound) X(155, 3, GroupRecord, HandleGroupRowPin) \
    X(156, -1, Dispatcher, HandleEnvironmentOverride) X(157, 0, Dispatcher, HandleStopMusic) X(158, 5, Dispatcher, HandleLightIntensity) \
    X(159, 4, Dispatcher, HandleTrackedValueB) X(160, -2, Account, HandleLocalPlayerAppearance) X(161, 6, Dispatcher, HandleDeclareMixerBus) \
    X(162, 4, Dispatcher, HandleSetBusVolume) X(163, 21, Zone, HandleProjectileFromEntity) X(164, 3, GroupRecord, HandleGroupColumnMove) \
    X(165, 5, Dispatcher, HandleSetComponentModel5Special) X(166, 1, PlayerState, HandleSessionValueA) X(167, 5, Dispatcher, HandleSetComponentSpriteFlag) \
    X(168, 9, Npc, HandleNpcModelOverride) X(169, -2, GroupRecord, HandleGroupTablesReplace) X(170, 1, PlayerState, HandleSessionValueB) \
    X(171, 8, Dispatcher, HandleLightColour) X(172, 1, Account, HandleCheckReplyB) X(173, 1, Account, HandleCreateReply) \
    X(174, 0, ClientControl, HandleSessionRestart) X(175, 1, Account, HandleCheckReplyA) X(176, 2, ClientControl, HandleConsoleAction) \
    X(177, -1, Account, HandleSetLobbyServer) X(178, 12, Dispatcher, HandlePlayHeldSound) X(179, -2, GroupChannel, HandleGroupChannelUpdate) \
    X(180, -2, Link, HandleOpenLink) X(181, 2, GroupRecord, HandleGroupRowRemove) X(182, -2, GroupRecord, HandleGroupTableCells) \
    X(183, 1, Account, HandleTextResultReply) X(184, 4, PlayerState, HandleSessionSignedValue) X(185, 3, GroupRecord, HandleGroupRowMove) \
    X(186, -1, Dispatcher, HandleGroupChannelChat) X(187, -2, Dispatcher, HandleIgnoredVariable) X(188, 1, GroupRecord, HandleGroupTableRemove) \
    X(189, 6, GroupRecord, HandleGroupColumnInsert) X(190, 6, GroupRecord, HandleGroupRowInsert) X(191, 0, Account, HandleNoPayload) \
    X(192, 2, Dispatcher, HandleIgnoredFixed) X(193, 2, Dispatcher, HandleReleaseHeldSounds) X(194, -1, Zone, HandleTileText)

// X(sub-opcode, size, group, handler): a sub-packet shares the body of its stand-alone packet.
#define MRV_ZONE_PACKETS(X) \
    X(0, -1, Zone, HandleLocAdd) X(1, 21, Zone, HandleProjectileFromEntity) X(2, 5, Zone, HandleLocPreload) \
    X(3, 5, Zone, HandleItemAdd) X(4, 11, Zone, HandleAreaSoundOnBus) X(5, 11, Zone, HandleTileEffect) \
    X(6, -1, Zone, HandleTileText) X(7, 7, Zone, HandleItemAddForOthers) X(8, 20, Zone, HandleTileProjectile) \
    X(9, 7, Zone, HandleItemQuantity) X(10, 3, Zone, HandleItemRemove) X(11, 7, Zone, HandleLocAnimate) \
    X(12, 10, Zone, HandleAreaSound) X(13, -1, Zone, HandleLocAddCustom) X(14, 2, Zone, HandleLocRemove)
