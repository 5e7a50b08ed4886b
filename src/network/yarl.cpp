// The network-module manager: the protocol table, the usage records with their
// endpoint lists, and the Protocol calls that check their object and forward
// to the module's operation by selector.
#include "network/yarl.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "network/tcp_module.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

// Keeps a table of network protocols and, for each type in use, a reference-counted record that
// lists its endpoints. NMInitialize fills the table. A configuration then takes a reference and
// copies the module's operations, and an endpoint opened from it does the same. Protocol calls on
// an endpoint check it against the lists under one recursive lock, then jump through its copied
// operations. Events travel the other way, through a trampoline that recovers the endpoint from
// its cookie and calls its notifier. NMShutdown closes what is still open before it frees the
// table.
enum
{
    endpoint_signature = 'YARL',
    freed_endpoint_signature = 'bad ',
    protocol_description_version = 1,
    shutdown_time_limit = 9999, // milliseconds per protocol
    shutdown_close_line = 110
};

// The operations a configuration and an endpoint keep a copy of.
static const int16_t config_selectors[] = {kNMStartSelector,
                                           kNMStopSelector,
                                           kNMCreateConfigSelector,
                                           kNMGetConfigStringLengthSelector,
                                           kNMGetConfigStringSelector,
                                           kNMDisposeConfigSelector,
                                           kNMFunctionPassThroughSelector,
                                           kNMFirstReservedSelector,
                                           kNMFirstReservedSelector + 1,
                                           kNMFirstReservedSelector + 2,
                                           kNMFirstReservedSelector + 3,
                                           kNMLastReservedSelector,
                                           kNMBindEnumerationItemSelector,
                                           kNMStartEnumerationSelector,
                                           kNMIdleEnumerationSelector,
                                           kNMEndEnumerationSelector,
                                           kNMStopAnsweringEnumerationSelector};
// A selector left out of this list stays null in an endpoint, so check_endpoint answers
// kNMFunctionNotFoundErr for it even when the module has the operation. A new endpoint call needs
// its selector added here.
static const int16_t endpoint_selectors[] = {kNMGetProtocolInfoSelector,
                                             kNMGetConfigStringLengthSelector,
                                             kNMGetConfigStringSelector,
                                             kNMOpenEndpointSelector,
                                             kNMCloseEndpointSelector,
                                             kNMAcceptConnectionSelector,
                                             kNMRejectConnectionSelector,
                                             kNMSendDatagramSelector,
                                             kNMReceiveDatagramSelector,
                                             kNMSendSelector,
                                             kNMReceiveSelector,
                                             kNMSetTimeoutSelector,
                                             kNMIsAliveSelector,
                                             kNMFunctionPassThroughSelector,
                                             kNMIdleSelector};

// Ties the description given to callers to the operations that serve it. The list position is the
// index ProtocolGetIndexedProtocol takes.
struct registered_protocol
{
    NMProtocol              description;
    // Not owned: it points at the module's own table, which stays when the protocol table is
    // freed.
    const NMProtocolModule* module;
};

// One per protocol type in use: a reference per live configuration and
// endpoint, and the type's endpoints, newest first.
struct protocol_usage
{
    uint32_t        type;
    // One configuration with two endpoints makes 3. The record is freed when this reaches 0, and
    // since endpoints hold their own references, disposing of the configuration first leaves the
    // record in place.
    int32_t         reference_count;
    int32_t         endpoint_count;
    // Head of a list linked through NMEndpoint::next. An endpoint that is closing stays in it
    // until NMFreeEndpoint takes it out.
    NMEndpoint*     endpoints;
    protocol_usage* next;
};

static registered_protocol* protocols;
// Bounds every walk of the table, so while it is 0 no type is found and no index is valid.
static int16_t              protocol_count;
static protocol_usage*      usages;
// Guards the usage records, the endpoint lists and the endpoints' states. It has to be recursive
// because locked calls nest: ProtocolAcceptConnection holds it while new_endpoint and
// NMFreeEndpoint take it again, and a notifier run by the trampoline may make Protocol calls on
// the same thread.
static std::recursive_mutex endpoint_lock;

typedef std::lock_guard<std::recursive_mutex> endpoint_guard;

// Nothing is checked here: the selector must be in range, the result may be null, and Procedure
// must be the type the module stored under that selector, as the cast would hide a mismatch.
template <typename Procedure>
static Procedure get_operation(const NMModuleFunction* operations, int16_t selector)
{
    return reinterpret_cast<Procedure>(operations[selector]);
}

// Null for an unregistered type. ProtocolCreateConfig turns that into kNMProtocolNotFoundErr,
// while new_endpoint goes on with no operations.
static const NMProtocolModule* find_protocol_module(uint32_t type)
{
    for (int16_t i = 0; i < protocol_count; i++) {
        if (protocols[i].description.type == type)
            return protocols[i].module;
    }
    return nullptr;
}

// The caller holds endpoint_lock, and the record may be used only while it is held, since the last
// release frees it.
static protocol_usage* find_usage(uint32_t type)
{
    for (protocol_usage* usage = usages; usage; usage = usage->next) {
        if (usage->type == type)
            return usage;
    }
    return nullptr;
}

// The first reference to a type creates its record with a count of 0, and the shared increment
// below makes it 1. When memory runs out nothing has changed, so the caller has no reference to
// give back.
static NMErr take_reference(uint32_t type)
{
    endpoint_guard  guard(endpoint_lock);
    protocol_usage* usage = find_usage(type);
    if (!usage) {
        usage = static_cast<protocol_usage*>(allocate_block(sizeof(protocol_usage)));
        if (!usage)
            return kNMOutOfMemoryErr;
        *usage = protocol_usage{type, 0, 0, nullptr, usages};
        usages = usage;
    }
    usage->reference_count++;
    return kNMNoError;
}

// Drops one reference and frees the record with the last one. An endpoint must already be off the
// record's list by then, because the list head goes with the record.
static void release_reference(uint32_t type)
{
    endpoint_guard   guard(endpoint_lock);
    // Walking the links instead of the records lets the first record and a later one be unlinked
    // by the same assignment.
    protocol_usage** link = &usages;
    while (*link && (*link)->type != type)
        link = &(*link)->next;
    protocol_usage* usage = *link;
    // The count is lowered only when a record was found, so an unknown type is ignored.
    if (usage && --usage->reference_count <= 0) {
        *link = usage->next;
        free_block(usage);
    }
}

static void copy_operations(NMModuleFunction* copy, const NMProtocolModule* module,
                            const int16_t* selectors, size_t count)
{
    // Source and copy share the same index, so the copy is laid out like the module's table.
    // Selectors not listed are left alone, and callers clear the copy beforehand to make those
    // null.
    for (size_t i = 0; i < count; i++)
        copy[selectors[i]] = module->operations[selectors[i]];
}

// Compares addresses without reading through the one it is given, so a pointer to an endpoint
// already freed can be tested. The caller must hold endpoint_lock to keep the lists still.
static bool is_live_endpoint(const NMEndpoint* endpoint)
{
    if (!endpoint)
        return false;
    for (protocol_usage* usage = usages; usage; usage = usage->next) {
        for (NMEndpoint* listed = usage->endpoints; listed; listed = listed->next) {
            if (listed == endpoint)
                return true;
        }
    }
    return false;
}

// The error for a call on endpoint through selector, 0 when it may go ahead.
static NMErr check_endpoint(const NMEndpoint* endpoint, int16_t selector)
{
    // The list test has to come first, since the state may be read only from a listed endpoint.
    // One that is closing is still listed but refused, so a second close gets kNMParameterErr.
    if (!is_live_endpoint(endpoint) || endpoint->state != kNMEndpointOpen)
        return kNMParameterErr;
    if (!endpoint->operations[selector])
        return kNMFunctionNotFoundErr;
    return kNMNoError;
}

// Returns an endpoint already listed, marked open and holding one reference, with *error 0. On
// failure it returns null with *error set and leaves nothing behind. NMFreeEndpoint is the way to
// undo a success.
static NMEndpoint* new_endpoint(uint32_t type, NMEndpoint* parent, NMEndpointNotifier notifier,
                                void* context, NMErr* error)
{
    endpoint_guard          guard(endpoint_lock);
    const NMProtocolModule* module = find_protocol_module(type);
    NMEndpoint*             endpoint = static_cast<NMEndpoint*>(allocate_block(sizeof(NMEndpoint)));
    if (!endpoint) {
        *error = kNMOutOfEndpointMemoryErr;
        return nullptr;
    }
    // Clears the operations too, which is what makes the selectors not copied below read as null.
    std::memset(endpoint, 0, sizeof(*endpoint));
    *error = take_reference(type);
    // The endpoint is not listed yet, so freeing the block is enough.
    if (*error) {
        free_block(endpoint);
        return nullptr;
    }
    endpoint->signature = endpoint_signature;
    endpoint->type = type;
    // Open from the start, before the module has connected anything, so that check_endpoint lets a
    // notifier use the endpoint during its first events.
    endpoint->state = kNMEndpointOpen;
    endpoint->parent = parent;
    endpoint->notifier = notifier;
    endpoint->context = context;
    if (module)
        copy_operations(endpoint->operations, module, endpoint_selectors,
                        std::size(endpoint_selectors));
    // Cannot be null here: the reference just taken keeps the record alive.
    protocol_usage* usage = find_usage(type);
    endpoint->next = usage->endpoints;
    usage->endpoints = endpoint;
    usage->endpoint_count++;
    return endpoint;
}

// Undoes new_endpoint: off the list, reference released, block freed. The endpoint must not be
// null, and the pointer is dead afterwards.
void NMFreeEndpoint(NMEndpoint* endpoint)
{
    endpoint_guard  guard(endpoint_lock);
    protocol_usage* usage = find_usage(endpoint->type);
    if (usage) {
        // Stops at the link that holds the endpoint, or at the null end when it is not listed, in
        // which case the count stays as it is.
        NMEndpoint** link = &usage->endpoints;
        while (*link && *link != endpoint)
            link = &(*link)->next;
        if (*link) {
            *link = endpoint->next;
            usage->endpoint_count--;
        }
    }
    endpoint->signature = freed_endpoint_signature;
    endpoint->state = kNMEndpointFreed;
    // Comes after the unlinking, because it may free the record, and before the block is freed,
    // because it reads the type from it.
    release_reference(endpoint->type);
    free_block(endpoint);
}

// Takes the same recursive lock as the calls here. Each call needs one NMUnlockEndpoints on the
// same thread.
void NMLockEndpoints()
{
    endpoint_lock.lock();
}

void NMUnlockEndpoints()
{
    endpoint_lock.unlock();
}

// Every module reports endpoint events here; an accept completes with the
// listener told first.
static void endpoint_event_trampoline(void* module_endpoint, void* cookie, uint32_t code,
                                      int32_t value, void* event_cookie)
{
    endpoint_guard guard(endpoint_lock);
    NMEndpoint*    endpoint = static_cast<NMEndpoint*>(cookie);
    // Stored before any notifier runs, since an event can arrive before the module's open or
    // accept has returned, and a Protocol call from the notifier needs it.
    endpoint->module_endpoint = module_endpoint;
    // A module's own report of this code goes no further. The listener hears it below instead,
    // once the accept is complete.
    if (code == kNMConnectionAccepted)
        return;
    // Say listener L accepts into A. A's completion first gives L's notifier kNMConnectionAccepted
    // with A as the event cookie, then A's notifier gets kNMAcceptComplete with L as the cookie.
    if (code == kNMAcceptComplete) {
        NMEndpoint* parent = endpoint->parent;
        if (parent && parent->notifier)
            parent->notifier(parent, parent->context, kNMConnectionAccepted, value, endpoint);
        event_cookie = parent;
    }
    // The notifier is optional. It runs with endpoint_lock held, so a long one holds up endpoint
    // calls on other threads.
    if (endpoint->notifier)
        endpoint->notifier(endpoint, endpoint->context, code, value, event_cookie);
}

bool NMInitialize()
{
    endpoint_guard guard(endpoint_lock);
    // A repeated call replaces the table instead of adding to it.
    if (protocols)
        free_block(protocols);
    usages = nullptr;
    // Zeroed before the allocation, so a failure leaves an empty table and lookups find nothing.
    protocol_count = 0;
    protocols = static_cast<registered_protocol*>(allocate_block(sizeof(registered_protocol)));
    if (!protocols) {
        print_warning("couldn't allocate #%d bytes for %s", int{sizeof(registered_protocol)},
                      "the protocol table");
        return false;
    }
    protocols[0].description = NMProtocol{protocol_description_version, 'Inet', {}};
    copy_string(protocols[0].description.name, "TCP/IP (Internet)",
                sizeof(protocols[0].description.name));
    protocols[0].module = &tcp_protocol_module;
    // Raised only after the entry is filled in.
    protocol_count = 1;
    return true;
}

// Closes the open endpoints of one type until none is left or time runs out.
static void close_protocol_endpoints(uint32_t type)
{
    const uint32_t start = machine_tick_count();
    while (machine_tick_count() - start < shutdown_time_limit) {
        NMLockEndpoints();
        protocol_usage* usage = find_usage(type);
        NMEndpoint*     open = usage ? usage->endpoints : nullptr;
        // Noted before the walk below moves the pointer. It tells a list with no endpoints, which
        // ends the work, from one whose endpoints are all closing, which means waiting.
        const bool      empty = !open;
        while (open && open->state != kNMEndpointOpen)
            open = open->next;
        // One endpoint is closed per pass and the list is read afresh next time, because closing
        // may change it.
        if (open) {
            print_warning("Trying to free endpoint at %p (this was abortive)",
                          static_cast<void*>(open));
            print_warning("calling ProtocolCloseEndpoint, %s:%d", "yarl", shutdown_close_line);
            ProtocolCloseEndpoint(open, false);
        }
        // Released before the sleep, so other threads can finish the closes and free their
        // endpoints.
        NMUnlockEndpoints();
        if (empty)
            return;
        // Only when the endpoints left are all closing. After closing one, the loop goes straight
        // on to the next.
        if (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NMShutdown()
{
    for (int16_t i = 0; i < protocol_count; i++)
        close_protocol_endpoints(protocols[i].description.type);
    // Taken only now: held across the loop above, it would keep other threads from finishing the
    // closes being waited for.
    endpoint_guard guard(endpoint_lock);
    free_and_clear_block(&protocols);
    protocol_count = 0;
}

// Null for an unregistered type, for a selector outside 0 to kNMNumberOfModuleFunctions - 1, and
// for an operation the module lacks.
NMModuleFunction NMGetModuleFunction(uint32_t type, int16_t selector)
{
    const NMProtocolModule* module = find_protocol_module(type);
    if (!module || selector < 0 || selector >= kNMNumberOfModuleFunctions)
        return nullptr;
    return module->operations[selector];
}

// Callers can list the protocols by counting up from 0 until kNMBadProtocolIndexErr. With one
// protocol registered, index 0 succeeds and 1 ends the list.
NMErr ProtocolGetIndexedProtocol(int16_t index, NMProtocol* description)
{
    if (!description || index < 0)
        return kNMParameterErr;
    // The version is input: the caller sets it to 1 beforehand. It is tested before the structure
    // is overwritten, so one of another version is left untouched.
    if (description->version != protocol_description_version)
        return kNMBadVersionErr;
    if (index >= protocol_count)
        return kNMBadProtocolIndexErr;
    *description = protocols[index].description;
    return kNMNoError;
}

// For operations that concern the whole module and need neither a configuration nor an endpoint.
// They are looked up in the module's table, not in a copy.
static NMErr run_module_operation(uint32_t type, int16_t selector)
{
    NMModuleProc operation = reinterpret_cast<NMModuleProc>(NMGetModuleFunction(type, selector));
    return operation ? operation() : kNMFunctionNotFoundErr;
}

NMErr ProtocolStartModule(uint32_t type)
{
    return run_module_operation(type, kNMStartSelector);
}

NMErr ProtocolStopModule(uint32_t type)
{
    return run_module_operation(type, kNMStopSelector);
}

NMErr ProtocolAnswerEnumeration(uint32_t type)
{
    return run_module_operation(type, kNMAnswerEnumerationSelector);
}

NMErr ProtocolStopAnsweringEnumeration(uint32_t type)
{
    return run_module_operation(type, kNMStopAnsweringEnumerationSelector);
}

// On success the caller owns *config and gives it to ProtocolDisposeConfig. On any failure *config
// is null and what was taken is given back.
NMErr ProtocolCreateConfig(uint32_t type, uint32_t game_id, const char* game_name, int32_t word1,
                           int32_t word2, const char* config_string, NMConfig** config)
{
    *config = nullptr;
    NMConfig* created = static_cast<NMConfig*>(allocate_block(sizeof(NMConfig)));
    if (!created)
        return kNMOutOfMemoryErr;
    // ProtocolDisposeConfig relies on this when creation fails halfway: a null module_config tells
    // it there is nothing for the module to dispose of.
    std::memset(created, 0, sizeof(*created));
    created->type = type;
    const NMProtocolModule* module = find_protocol_module(type);
    // Tested before the reference is taken, so freeing the block is enough to back out.
    if (!module) {
        free_block(created);
        return kNMProtocolNotFoundErr;
    }
    NMErr error = take_reference(type);
    if (error) {
        free_block(created);
        return error;
    }
    copy_operations(created->operations, module, config_selectors, std::size(config_selectors));
    NMCreateConfigProc create =
        get_operation<NMCreateConfigProc>(created->operations, kNMCreateConfigSelector);
    error = create
                ? create(config_string, game_id, game_name, word1, word2, &created->module_config)
                : kNMFunctionNotFoundErr;
    if (error) {
        // The reference is held by now, so the full disposal is needed to release it.
        ProtocolDisposeConfig(created);
        return error;
    }
    *config = created;
    return kNMNoError;
}

// Null is accepted and counts as success. A module error is passed on, but the reference and the
// block go all the same, so the configuration must not be used again.
NMErr ProtocolDisposeConfig(NMConfig* config)
{
    if (!config)
        return kNMNoError;
    NMDisposeConfigProc dispose =
        get_operation<NMDisposeConfigProc>(config->operations, kNMDisposeConfigSelector);
    const NMErr error =
        dispose && config->module_config ? dispose(config->module_config) : kNMNoError;
    release_reference(config->type);
    free_block(config);
    return error;
}

// The configuration's operation by selector after the checks every
// configuration call makes; null with *error set when it cannot run.
template <typename Procedure>
static Procedure get_config_operation(const NMConfig* config, int16_t selector,
                                      NMErr missing_config_error, NMErr* error)
{
    *error = kNMNoError;
    // The error depends on the caller: the two string calls report kNMNoConfigErr, the others
    // kNMParameterErr.
    if (!config) {
        *error = missing_config_error;
        return nullptr;
    }
    Procedure operation = get_operation<Procedure>(config->operations, selector);
    if (!operation)
        *error = kNMFunctionNotFoundErr;
    return operation;
}

NMErr ProtocolGetConfigString(NMConfig* config, char* buffer, int16_t capacity)
{
    NMErr error;
    auto operation = get_config_operation<NMGetConfigStringProc>(config, kNMGetConfigStringSelector,
                                                                 kNMNoConfigErr, &error);
    // The operation takes its size through an int32_t pointer, so it gets a local copy. Whatever
    // it writes there does not reach the caller.
    int32_t room = capacity;
    return operation ? operation(config->module_config, buffer, &room) : error;
}

NMErr ProtocolGetConfigStringLength(NMConfig* config, int16_t* length)
{
    NMErr error;
    auto  operation = get_config_operation<NMGetConfigStringLengthProc>(
        config, kNMGetConfigStringLengthSelector, kNMNoConfigErr, &error);
    // On an error *length keeps its old value, so the caller must look at the result first.
    if (operation)
        *length = static_cast<int16_t>(operation(config->module_config));
    return error;
}

NMErr ProtocolConfigPassThrough(NMConfig* config, uint32_t selector, void* data)
{
    NMErr error;
    auto  operation = get_config_operation<NMFunctionPassThroughProc>(
        config, kNMFunctionPassThroughSelector, kNMParameterErr, &error);
    // The null stands where ProtocolEndpointPassThrough gives the module endpoint, as there is
    // none at this stage.
    return operation ? operation(nullptr, selector, data) : error;
}

NMErr ProtocolBindEnumerationItem(NMConfig* config, uint32_t address)
{
    NMErr error;
    auto  operation = get_config_operation<NMBindEnumerationItemProc>(
        config, kNMBindEnumerationItemSelector, kNMParameterErr, &error);
    // Here and in the enumeration calls below, 0 means only that the operation was found and
    // called. Nothing it might return is passed on.
    if (operation)
        operation(config->module_config, address);
    return error;
}

// The last parameter has no name and no effect.
NMErr ProtocolStartEnumeration(NMConfig* config, NMEnumerationCallback callback, void* context,
                               char)
{
    NMErr error;
    auto  operation = get_config_operation<NMStartEnumerationProc>(
        config, kNMStartEnumerationSelector, kNMParameterErr, &error);
    if (operation)
        operation(config->module_config, callback, context);
    return error;
}

// Shared by the idle and end calls, whose operations have the same type and differ only in the
// selector.
static NMErr run_enumeration_operation(NMConfig* config, int16_t selector)
{
    NMErr error;
    auto  operation =
        get_config_operation<NMEnumerationProc>(config, selector, kNMParameterErr, &error);
    if (operation)
        operation(config->module_config);
    return error;
}

NMErr ProtocolIdleEnumeration(NMConfig* config)
{
    return run_enumeration_operation(config, kNMIdleEnumerationSelector);
}

NMErr ProtocolEndEnumeration(NMConfig* config)
{
    return run_enumeration_operation(config, kNMEndEnumerationSelector);
}

NMErr ProtocolOpenEndpoint(NMConfig* config, NMEndpointNotifier notifier, void* context,
                           NMEndpoint** endpoint, uint32_t flags)
{
    *endpoint = nullptr;
    if (!config)
        return kNMNoConfigErr;
    NMErr       error;
    // Made before the module opens anything, because the endpoint is the cookie the trampoline
    // needs from the first event on.
    NMEndpoint* opened = new_endpoint(config->type, nullptr, notifier, context, &error);
    if (!opened)
        return error;
    NMOpenEndpointProc open =
        get_operation<NMOpenEndpointProc>(opened->operations, kNMOpenEndpointSelector);
    // Also the outcome when the type is no longer registered, since new_endpoint then copies no
    // operations.
    if (!open) {
        NMFreeEndpoint(opened);
        return kNMFunctionNotFoundErr;
    }
    // The open waits for the select thread to complete the connection, so it
    // runs without the endpoint lock; the module guards the endpoint meanwhile.
    void* module_endpoint = nullptr;
    // Only the lowest flag bit reaches the module: flags of 3 pass 1, flags of 2 pass 0.
    error =
        open(config->module_config, endpoint_event_trampoline, opened, &module_endpoint, flags & 1);
    // Taken again before the endpoint is freed or completed, since events may be using it on
    // another thread.
    endpoint_guard guard(endpoint_lock);
    if (error) {
        NMFreeEndpoint(opened);
        return error;
    }
    opened->module_endpoint = module_endpoint;
    *endpoint = opened;
    return kNMNoError;
}

// Only starts the close. After success the endpoint is still listed and allocated until
// NMFreeEndpoint, which close_protocol_endpoints waits for.
NMErr ProtocolCloseEndpoint(NMEndpoint* endpoint, bool orderly)
{
    endpoint_guard guard(endpoint_lock);
    const NMErr    error = check_endpoint(endpoint, kNMCloseEndpointSelector);
    if (error)
        return error;
    // Set before the operation runs, so calls made from events during the close are already
    // refused. It stays set even if the operation reports an error.
    endpoint->state = kNMEndpointClosing;
    return get_operation<NMCloseEndpointProc>(endpoint->operations, kNMCloseEndpointSelector)(
        endpoint->module_endpoint, orderly);
}

// Gives back only an error code: the new endpoint reaches the program through the notifiers, when
// the trampoline handles kNMAcceptComplete.
NMErr ProtocolAcceptConnection(NMEndpoint* listener, void* cookie, NMEndpointNotifier notifier,
                               void* context)
{
    endpoint_guard guard(endpoint_lock);
    NMErr          error = check_endpoint(listener, kNMAcceptConnectionSelector);
    if (error)
        return error;
    // The listener becomes the parent, which is how the trampoline later knows whom to tell first.
    NMEndpoint* accepted = new_endpoint(listener->type, listener, notifier, context, &error);
    if (!accepted)
        return error;
    // Runs on the listener's module endpoint, with the new endpoint as the event cookie. Unlike an
    // open, it keeps endpoint_lock throughout.
    error =
        get_operation<NMAcceptConnectionProc>(listener->operations, kNMAcceptConnectionSelector)(
            listener->module_endpoint, cookie, endpoint_event_trampoline, accepted);
    if (error) {
        // The endpoint that failed is still listed and counted, so the record exists and a first
        // endpoint beside its listener prints as 2.
        print_warning("Open failed creating the %d endpoint of type 0x%x for accept Error: %d",
                      find_usage(listener->type)->endpoint_count, listener->type, error);
        NMFreeEndpoint(accepted);
    }
    return error;
}

// Checks the endpoint and runs its operation on the module endpoint, all under
// the endpoint lock.
template <typename Procedure, typename... Arguments>
static NMErr call_endpoint_operation(NMEndpoint* endpoint, int16_t selector, Arguments... arguments)
{
    // Held until the operation returns, so the endpoint cannot be freed by another thread between
    // the check and the call.
    endpoint_guard guard(endpoint_lock);
    const NMErr    error = check_endpoint(endpoint, selector);
    if (error)
        return error;
    return get_operation<Procedure>(endpoint->operations, selector)(endpoint->module_endpoint,
                                                                    arguments...);
}

NMErr ProtocolRejectConnection(NMEndpoint* listener, void* cookie)
{
    return call_endpoint_operation<NMRejectConnectionProc>(listener, kNMRejectConnectionSelector,
                                                           cookie);
}

NMErr ProtocolIdle(NMEndpoint* endpoint)
{
    return call_endpoint_operation<NMIdleProc>(endpoint, kNMIdleSelector);
}

// A failed check comes back through the same value as the operation's own result, so callers must
// tell errors from results. ProtocolSend differs only in its selector.
int32_t ProtocolSendPacket(NMEndpoint* endpoint, const void* data, int32_t length, uint32_t flags)
{
    return call_endpoint_operation<NMSendProc>(endpoint, kNMSendDatagramSelector, data, length,
                                               flags);
}

// The length and flags are pointers passed on as they are, for the module to read or fill. When
// the check fails they are untouched.
NMErr ProtocolReceivePacket(NMEndpoint* endpoint, void* buffer, int32_t* length, uint32_t* flags)
{
    return call_endpoint_operation<NMReceiveProc>(endpoint, kNMReceiveDatagramSelector, buffer,
                                                  length, flags);
}

int32_t ProtocolSend(NMEndpoint* endpoint, const void* data, int32_t length, uint32_t flags)
{
    return call_endpoint_operation<NMSendProc>(endpoint, kNMSendSelector, data, length, flags);
}

NMErr ProtocolReceive(NMEndpoint* endpoint, void* buffer, int32_t* length, uint32_t* flags)
{
    return call_endpoint_operation<NMReceiveProc>(endpoint, kNMReceiveSelector, buffer, length,
                                                  flags);
}

NMErr ProtocolSetEndpointTimeout(NMEndpoint* endpoint, uint32_t milliseconds)
{
    return call_endpoint_operation<NMSetTimeoutProc>(endpoint, kNMSetTimeoutSelector, milliseconds);
}

NMErr ProtocolEndpointPassThrough(NMEndpoint* endpoint, uint32_t selector, void* data)
{
    return call_endpoint_operation<NMFunctionPassThroughProc>(
        endpoint, kNMFunctionPassThroughSelector, selector, data);
}

// False also covers a null, freed or closing endpoint and a module without the operation, so it
// can be asked about a pointer that may be out of date.
bool ProtocolEndpointIsAlive(NMEndpoint* endpoint)
{
    endpoint_guard guard(endpoint_lock);
    if (check_endpoint(endpoint, kNMIsAliveSelector))
        return false;
    return get_operation<NMIsAliveProc>(endpoint->operations,
                                        kNMIsAliveSelector)(endpoint->module_endpoint);
}

NMErr ProtocolGetInfo(NMEndpoint* endpoint, NMModuleInfo* info)
{
    endpoint_guard guard(endpoint_lock);
    const NMErr    error = check_endpoint(endpoint, kNMGetProtocolInfoSelector);
    if (error)
        return error;
    // The operation gets no endpoint, so the answer describes the module as a whole. The endpoint
    // serves only to pass the check and find the operation.
    return get_operation<NMGetProtocolInfoProc>(endpoint->operations,
                                                kNMGetProtocolInfoSelector)(info);
}
