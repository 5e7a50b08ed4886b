// The network-module manager: the one door to the network. It keeps the
// registered protocols, each served by a module of 30 operations chosen by a
// selector, and forwards the Protocol calls of the game, its dialogs and the
// online client to them. It does no input or output itself.
#pragma once

#include <cstdint>

typedef int32_t NMErr;

enum : NMErr
{
    kNMNoError = 0,
    kNMOutOfMemoryErr = -12,  // no memory for a configuration or usage record
    kNMBadVersionErr = -1004, // a description record whose version is not 1
    kNMParameterErr = -1005,  // no object, not a live endpoint, or already closing
    kNMBadProtocolIndexErr = -1006,
    kNMProtocolNotFoundErr = -1007,
    kNMNoConfigErr = -1008,
    kNMFunctionNotFoundErr = -1009,
    kNMOutOfEndpointMemoryErr = -1010
};

// Codes of the endpoint notifiers.
enum : uint32_t
{
    kNMConnectionRequest = 1, // cookie: the module's token for the waiting connection
    kNMDatagramReady = 2,     // value: bytes waiting
    kNMStreamReady = 3,       // value: bytes waiting
    kNMWriteReady = 4,
    kNMAcceptComplete = 5,     // to the new endpoint; value 0 or an error, cookie the listener
    kNMConnectionAccepted = 6, // to the listener just before 5; cookie the new endpoint
    kNMEndpointDied = 7,       // the owner closes the endpoint
    kNMEndpointClosed = 8      // the endpoint is freed right after the notifier returns
};

// Codes of the enumeration callback.
enum : int32_t
{
    kNMEnumerationHostFound = 1,
    kNMEnumerationHostGone = 2,
    kNMEnumerationStarted = 3 // no item
};

// Selectors of the module operations.
enum : int16_t
{
    kNMGetProtocolInfoSelector = 0,
    kNMOpenEndpointSelector = 1,
    kNMCloseEndpointSelector = 2,
    kNMAcceptConnectionSelector = 3,
    kNMRejectConnectionSelector = 4,
    kNMIsAliveSelector = 5,
    kNMSetTimeoutSelector = 6,
    kNMCreateConfigSelector = 7,
    kNMGetConfigStringLengthSelector = 8,
    kNMGetConfigStringSelector = 9,
    kNMDisposeConfigSelector = 10,
    kNMIdleSelector = 11,
    kNMFunctionPassThroughSelector = 12,
    kNMStartSelector = 13,
    kNMStopSelector = 14,
    kNMSendDatagramSelector = 15,
    kNMReceiveDatagramSelector = 16,
    kNMSendSelector = 17,
    kNMReceiveSelector = 18,
    kNMFirstReservedSelector = 19, // 19 to 23 work on a configuration
    kNMLastReservedSelector = 23,
    kNMBindEnumerationItemSelector = 24,
    kNMStartEnumerationSelector = 25,
    kNMIdleEnumerationSelector = 26,
    kNMEndEnumerationSelector = 27,
    kNMStopAnsweringEnumerationSelector = 28,
    kNMAnswerEnumerationSelector = 29,
    kNMNumberOfModuleFunctions = 30
};

enum : uint16_t
{
    kNMEndpointOpen = 0,
    kNMEndpointClosing = 1,
    kNMEndpointFreed = 2
};

// The 40-byte description of a registered protocol.
struct NMProtocol
{
    int32_t  version; // the caller sets it to 1
    uint32_t type;    // four-character protocol type
    char     name[32];
};
static_assert(sizeof(NMProtocol) == 40);

// The record a module fills for NMGetProtocolInfo; it begins with its size.
struct NMModuleInfo
{
    int32_t  size;
    uint32_t type;
    char     name[32];        // left as the caller gave it
    char     description[32]; // left as the caller gave it
    int32_t  maximum_packet_size;
    int32_t  maximum_endpoints;
    int32_t  flags;
};
static_assert(sizeof(NMModuleInfo) == 84);

struct NMEndpoint;

// Called on the module's select thread with the owner's context.
typedef void (*NMEndpointNotifier)(NMEndpoint* endpoint, void* context, uint32_t code,
                                   int32_t value, void* cookie);
// How a module reports endpoint events to the manager.
typedef void (*NMModuleNotifier)(void* module_endpoint, void* cookie, uint32_t code, int32_t value,
                                 void* event_cookie);

struct NMEnumerationItem
{
    uint32_t    address; // host byte order
    const char* name;
};
typedef void (*NMEnumerationCallback)(void* context, int32_t code, NMEnumerationItem* item);

// One slot of an operation table; the typed procedures below are stored in it
// and cast back by selector.
typedef void (*NMModuleFunction)();

typedef NMErr (*NMGetProtocolInfoProc)(NMModuleInfo* info);
typedef NMErr (*NMOpenEndpointProc)(void* config, NMModuleNotifier notifier, void* cookie,
                                    void** endpoint, bool active);
typedef NMErr (*NMCloseEndpointProc)(void* endpoint, bool orderly);
typedef NMErr (*NMAcceptConnectionProc)(void* listener, void* cookie, NMModuleNotifier notifier,
                                        void* new_cookie);
typedef NMErr (*NMRejectConnectionProc)(void* listener, void* cookie);
typedef bool (*NMIsAliveProc)(void* endpoint);
typedef NMErr (*NMSetTimeoutProc)(void* endpoint, uint32_t milliseconds);
typedef NMErr (*NMCreateConfigProc)(const char* string, uint32_t game_id, const char* game_name,
                                    int32_t word1, int32_t word2, void** config);
typedef int32_t (*NMGetConfigStringLengthProc)(void* config);
typedef NMErr (*NMGetConfigStringProc)(void* config, char* buffer, int32_t* capacity);
typedef NMErr (*NMDisposeConfigProc)(void* config);
typedef NMErr (*NMIdleProc)(void* endpoint);
typedef NMErr (*NMFunctionPassThroughProc)(void* endpoint, uint32_t selector, void* data);
typedef NMErr (*NMModuleProc)();
typedef int32_t (*NMSendProc)(void* endpoint, const void* data, int32_t length, uint32_t flags);
typedef NMErr (*NMReceiveProc)(void* endpoint, void* buffer, int32_t* length, uint32_t* flags);
typedef void (*NMReservedVoidProc)(void* config);
typedef NMErr (*NMReservedProc)(void* config);
typedef NMErr (*NMBindEnumerationItemProc)(void* config, uint32_t address);
typedef NMErr (*NMStartEnumerationProc)(void* config, NMEnumerationCallback callback,
                                        void* context);
typedef NMErr (*NMEnumerationProc)(void* config);

// The operation table of one protocol, indexed by selector.
struct NMProtocolModule
{
    NMModuleFunction operations[kNMNumberOfModuleFunctions];
};

// Made by ProtocolCreateConfig, freed by ProtocolDisposeConfig.
struct NMConfig
{
    uint32_t         type;
    void*            module_config;
    NMModuleFunction operations[kNMNumberOfModuleFunctions]; // the configuration's selectors only
};

// Made when an endpoint is opened or accepted, freed when its close completes.
struct NMEndpoint
{
    uint32_t           signature; // 'YARL' while alive, 'bad ' just before it is freed
    uint32_t           type;
    uint16_t           state;  // kNMEndpointOpen, Closing or Freed
    NMEndpoint*        parent; // the listener an accepted endpoint came from
    NMEndpointNotifier notifier;
    void*              context;
    void*              module_endpoint;
    NMModuleFunction   operations[kNMNumberOfModuleFunctions]; // the endpoint's selectors only
    NMEndpoint*        next;                                   // of the same protocol
};

// Start-up: registers 'Inet'. False only when the protocol table cannot be allocated.
bool NMInitialize();
// Closes every open endpoint abortively (for at most 9999 ms per protocol),
// frees the usage records without references and the protocol table.
void NMShutdown();

// The operation of a registered type by selector, null for none.
NMModuleFunction NMGetModuleFunction(uint32_t type, int16_t selector);

// Copies the description of the protocol at index; the record's version must be 1.
NMErr ProtocolGetIndexedProtocol(int16_t index, NMProtocol* description);
// Start and stop a module (its thread); the module's result is returned.
NMErr ProtocolStartModule(uint32_t type);
NMErr ProtocolStopModule(uint32_t type);

NMErr ProtocolCreateConfig(uint32_t type, uint32_t game_id, const char* game_name, int32_t word1,
                           int32_t word2, const char* config_string, NMConfig** config);
NMErr ProtocolDisposeConfig(NMConfig* config);
// Writes the configuration back as text; it must fit capacity with its terminator.
NMErr ProtocolGetConfigString(NMConfig* config, char* buffer, int16_t capacity);
NMErr ProtocolGetConfigStringLength(NMConfig* config, int16_t* length);
NMErr ProtocolConfigPassThrough(NMConfig* config, uint32_t selector, void* data);

// Bit 0 of flags set opens an active (connecting) endpoint, clear a listener.
NMErr ProtocolOpenEndpoint(NMConfig* config, NMEndpointNotifier notifier, void* context,
                           NMEndpoint** endpoint, uint32_t flags);
NMErr ProtocolCloseEndpoint(NMEndpoint* endpoint, bool orderly);
NMErr ProtocolAcceptConnection(NMEndpoint* listener, void* cookie, NMEndpointNotifier notifier,
                               void* context);
NMErr ProtocolRejectConnection(NMEndpoint* listener, void* cookie);
NMErr ProtocolIdle(NMEndpoint* endpoint);
// Sends return the bytes sent or a negative error.
int32_t ProtocolSendPacket(NMEndpoint* endpoint, const void* data, int32_t length, uint32_t flags);
NMErr   ProtocolReceivePacket(NMEndpoint* endpoint, void* buffer, int32_t* length, uint32_t* flags);
int32_t ProtocolSend(NMEndpoint* endpoint, const void* data, int32_t length, uint32_t flags);
NMErr   ProtocolReceive(NMEndpoint* endpoint, void* buffer, int32_t* length, uint32_t* flags);
NMErr   ProtocolSetEndpointTimeout(NMEndpoint* endpoint, uint32_t milliseconds);
bool    ProtocolEndpointIsAlive(NMEndpoint* endpoint);
NMErr   ProtocolEndpointPassThrough(NMEndpoint* endpoint, uint32_t selector, void* data);
NMErr   ProtocolGetInfo(NMEndpoint* endpoint, NMModuleInfo* info);

NMErr ProtocolBindEnumerationItem(NMConfig* config, uint32_t address);
NMErr ProtocolStartEnumeration(NMConfig* config, NMEnumerationCallback callback, void* context,
                               char flag);
NMErr ProtocolIdleEnumeration(NMConfig* config);
NMErr ProtocolEndEnumeration(NMConfig* config);
NMErr ProtocolAnswerEnumeration(uint32_t type);
NMErr ProtocolStopAnsweringEnumeration(uint32_t type);

// For the modules. The endpoint lock serialises every use of an endpoint: the
// Protocol calls hold it, and a module's thread holds it while it handles a
// socket and runs notifiers, so an endpoint is never freed while in use.
void NMLockEndpoints();
void NMUnlockEndpoints();
// A module frees an endpoint whose close it has completed.
void NMFreeEndpoint(NMEndpoint* endpoint);
