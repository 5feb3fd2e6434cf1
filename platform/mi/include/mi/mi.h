/*
 * MI: the types, declarations, function tables and request-context operations through which a
 * management provider publishes its classes to the management service.
 *
 * Texts are UTF-16 (MI_Char is char16_t; wchar_t is 4 bytes here). Instance and parameter
 * records are plain structs: the instance header, then one field record per property or
 * parameter in declaration order; the service reads them through the offsets in the
 * declarations, so provider and generated schema must be built by the same compiler.
 */
#ifndef MI_MI_H
#define MI_MI_H

#include <stddef.h>
#include <stdint.h>

#define MI_CALL
#define MI_MAIN_CALL
/* Each source file that includes the header gets its own private copy of the wrappers below, so
   including it in many files causes no duplicate symbols at link time. */
#define MI_INLINE static inline
#ifdef __cplusplus
/* Turns off C++ name mangling, so a function declared with it can be looked up in the loaded
   library by its plain name. */
#define MI_EXTERN_C extern "C"
#else
#define MI_EXTERN_C extern
#endif
/* Keeps the symbol exported even when the library is built with hidden visibility as its default,
   which a lookup in the loaded library depends on. */
#define MI_EXPORT __attribute__((visibility("default")))

/* Equals MI_MAKE_VERSION(1, 0, 0), since 1 << 16 is 0x10000. */
#define MI_VERSION 0x10000u
/* Minor and micro have 8 bits each: (1, 2, 3) gives 0x10203. A minor of 256 would carry into the
   major part, so both must stay below 256. */
#define MI_MAKE_VERSION(major, minor, micro) (((major) << 16) | ((minor) << 8) | (micro))

/* ---- scalar types ------------------------------------------------------------------------- */
typedef uint8_t MI_Boolean;
/* The same C type as MI_Boolean, so a C++ overload or template cannot tell the two apart. Only the
   MI_Type code that travels with a value does. */
typedef uint8_t MI_Uint8;
typedef int8_t MI_Sint8;
typedef uint16_t MI_Uint16;
typedef int16_t MI_Sint16;
typedef uint32_t MI_Uint32;
typedef int32_t MI_Sint32;
typedef uint64_t MI_Uint64;
typedef int64_t MI_Sint64;
typedef float MI_Real32;
typedef double MI_Real64;
typedef char16_t MI_Char16;
/* Identical to MI_Char16, so a pointer to it may mean a text or the data of a char16 array. The
   type code decides which. */
typedef char16_t MI_Char;

#define MI_TRUE ((MI_Boolean)1)
#define MI_FALSE ((MI_Boolean)0)
/* Pastes the u prefix onto the argument, so it takes a string or character literal only: MI_T("a")
   becomes u"a". A macro name passed here is pasted as it stands and not expanded first. */
#define MI_T(text) u##text

/* Type codes: an array type is its scalar type + 16 (MI_ARRAY). */
typedef enum _MI_Type {
    /* Being zero, this is also what a zero-filled type field reads as, so a type of 0 does not
       show that somebody set it. */
    MI_BOOLEAN = 0,
    MI_UINT8 = 1,
    MI_SINT8 = 2,
    MI_UINT16 = 3,
    MI_SINT16 = 4,
    MI_UINT32 = 5,
    MI_SINT32 = 6,
    MI_UINT64 = 7,
    MI_SINT64 = 8,
    MI_REAL32 = 9,
    MI_REAL64 = 10,
    MI_CHAR16 = 11,
    MI_DATETIME = 12,
    MI_STRING = 13,
    MI_REFERENCE = 14,
    MI_INSTANCE = 15,
    /* From here the scalar order repeats and must stay in step with the list above, because code
       may convert between the two by arithmetic: MI_STRING 13 + 16 = MI_STRINGA 29. */
    MI_BOOLEANA = 16,
    MI_UINT8A = 17,
    MI_SINT8A = 18,
    MI_UINT16A = 19,
    MI_SINT16A = 20,
    MI_UINT32A = 21,
    MI_SINT32A = 22,
    MI_UINT64A = 23,
    MI_SINT64A = 24,
    MI_REAL32A = 25,
    MI_REAL64A = 26,
    MI_CHAR16A = 27,
    MI_DATETIMEA = 28,
    MI_STRINGA = 29,
    MI_REFERENCEA = 30,
    MI_INSTANCEA = 31
} MI_Type;
/* Scalar codes end at 15, so this value also works as a single bit: 29 & 16 is non-zero for an
   array of strings, and 29 & 15 gives back 13, MI_STRING. A scalar code above 15 would break both
   tests. */
#define MI_ARRAY 16

/* Results: the CIM status codes. */
typedef enum _MI_Result {
    /* Zero means success, so a result that was zero-filled and never assigned reads as OK. */
    MI_RESULT_OK = 0,
    MI_RESULT_FAILED = 1,
    MI_RESULT_ACCESS_DENIED = 2,
    MI_RESULT_INVALID_NAMESPACE = 3,
    MI_RESULT_INVALID_PARAMETER = 4,
    MI_RESULT_INVALID_CLASS = 5,
    MI_RESULT_NOT_FOUND = 6,
    MI_RESULT_NOT_SUPPORTED = 7,
    MI_RESULT_CLASS_HAS_CHILDREN = 8,
    MI_RESULT_CLASS_HAS_INSTANCES = 9,
    MI_RESULT_INVALID_SUPERCLASS = 10,
    MI_RESULT_ALREADY_EXISTS = 11,
    MI_RESULT_NO_SUCH_PROPERTY = 12,
    MI_RESULT_TYPE_MISMATCH = 13,
    MI_RESULT_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
    MI_RESULT_INVALID_QUERY = 15,
    MI_RESULT_METHOD_NOT_AVAILABLE = 16,
    MI_RESULT_METHOD_NOT_FOUND = 17,
    /* The codes jump from 17 to 20 here. A name table indexed by result needs entries for 18 and
       19, and a range check alone does not prove that a code is declared. */
    MI_RESULT_NAMESPACE_NOT_EMPTY = 20,
    MI_RESULT_INVALID_ENUMERATION_CONTEXT = 21,
    MI_RESULT_INVALID_OPERATION_TIMEOUT = 22,
    MI_RESULT_PULL_HAS_BEEN_ABANDONED = 23,
    MI_RESULT_PULL_CANNOT_BE_ABANDONED = 24,
    MI_RESULT_FILTERED_ENUMERATION_NOT_SUPPORTED = 25,
    MI_RESULT_CONTINUATION_ON_ERROR_NOT_SUPPORTED = 26,
    MI_RESULT_SERVER_LIMITS_EXCEEDED = 27,
    MI_RESULT_SERVER_IS_SHUTTING_DOWN = 28
} MI_Result;

/* Declaration flags (kinds, then property and parameter traits). */
#define MI_FLAG_CLASS (1u << 0)
#define MI_FLAG_METHOD (1u << 1)
#define MI_FLAG_PROPERTY (1u << 2)
#define MI_FLAG_PARAMETER (1u << 3)
#define MI_FLAG_ASSOCIATION (1u << 4)
#define MI_FLAG_INDICATION (1u << 5)
#define MI_FLAG_REFERENCE (1u << 6)
/* The kinds fill bits 0 to 6, so this mask is 0x7F and separates what a declaration is from the
   traits, which start at bit 7. */
#define MI_FLAG_ANY (MI_FLAG_CLASS | MI_FLAG_METHOD | MI_FLAG_PROPERTY | MI_FLAG_PARAMETER | \
                     MI_FLAG_ASSOCIATION | MI_FLAG_INDICATION | MI_FLAG_REFERENCE)
#define MI_FLAG_ENABLEOVERRIDE (1u << 7)
#define MI_FLAG_DISABLEOVERRIDE (1u << 8)
#define MI_FLAG_RESTRICTED (1u << 9)
#define MI_FLAG_TOSUBCLASS (1u << 10)
#define MI_FLAG_TRANSLATABLE (1u << 11)
#define MI_FLAG_KEY (1u << 12)
/* In and out are separate bits because one parameter may carry both. Test each with a mask rather
   than comparing the whole flags word. */
#define MI_FLAG_IN (1u << 13)
#define MI_FLAG_OUT (1u << 14)
#define MI_FLAG_REQUIRED (1u << 15)
#define MI_FLAG_STATIC (1u << 16)
#define MI_FLAG_ABSTRACT (1u << 17)
#define MI_FLAG_TERMINAL (1u << 18)
#define MI_FLAG_EXPENSIVE (1u << 19)
#define MI_FLAG_STREAM (1u << 20)
#define MI_FLAG_READONLY (1u << 21)
/* SetElementAt flags. */
#define MI_FLAG_BORROW (1u << 30)
/* Bits 29 and 30 lie well above the highest declaration flag, bit 21, so these two can share a
   word with declaration flags without being mistaken for one. */
#define MI_FLAG_NULL (1u << 29)

/* Module flags: which qualifiers the compiled schema keeps. */
#define MI_MODULE_FLAG_STANDARD_QUALIFIERS (1u << 0)
/* These reuse the low bit positions of the declaration flags: bit 1 is MI_FLAG_METHOD there and
   descriptions here. Compare them only with the flags of MI_Module. */
#define MI_MODULE_FLAG_DESCRIPTIONS (1u << 1)
#define MI_MODULE_FLAG_VALUES (1u << 2)
#define MI_MODULE_FLAG_MAPPING_STRINGS (1u << 3)
#define MI_MODULE_FLAG_BOOLEANS (1u << 4)
#define MI_MODULE_FLAG_CPLUSPLUS (1u << 5)
#define MI_MODULE_FLAG_LOCALIZED (1u << 6)
#define MI_MODULE_FLAG_FILTER_SUPPORT (1u << 7)

/* ---- values ------------------------------------------------------------------------------- */
typedef struct _MI_Timestamp {
    MI_Uint32 year, month, day, hour, minute, second, microseconds;
    /* Signed, unlike the other members, so that an offset can lie on either side of UTC. */
    MI_Sint32 utc;
} MI_Timestamp;
typedef struct _MI_Interval {
    /* Five used members and three of padding make eight 4-byte words, 32 bytes, the same as
       MI_Timestamp. Both arms of the union in MI_Datetime therefore have equal size. */
    MI_Uint32 days, hours, minutes, seconds, microseconds, __padding1, __padding2, __padding3;
} MI_Interval;
typedef struct _MI_Datetime {
    /* Tells which arm of the union is valid: non-zero for the timestamp, zero for the interval.
       Read it first and set it together with the arm; a zero-filled value reads as an interval of
       length zero. */
    MI_Uint32 isTimestamp;
    union {
        MI_Timestamp timestamp;
        MI_Interval interval;
    } u;
} MI_Datetime;

/* Declared ahead of its body because the array types and MI_Value below hold pointers to
   instances, while the instance header itself appears only further down. */
struct _MI_Instance;
typedef struct _MI_Instance MI_Instance;

/* Makes a writable and a read-only view with the same layout: a data pointer and a count of
   elements, not bytes. Neither says who owns the elements. For Instance, the read-only form
   protects the pointers in the array but not the instances they point to. */
#define MI_ARRAY_TYPE(Name, T)       \
    typedef struct _MI_##Name##A {   \
        T* data;                     \
        MI_Uint32 size;              \
    } MI_##Name##A;                  \
    typedef struct _MI_Const##Name##A { \
        const T* data;               \
        MI_Uint32 size;              \
    } MI_Const##Name##A;
/* The macro appends the A itself, so this line yields MI_BooleanA and MI_ConstBooleanA. */
MI_ARRAY_TYPE(Boolean, MI_Boolean)
MI_ARRAY_TYPE(Uint8, MI_Uint8)
MI_ARRAY_TYPE(Sint8, MI_Sint8)
MI_ARRAY_TYPE(Uint16, MI_Uint16)
MI_ARRAY_TYPE(Sint16, MI_Sint16)
MI_ARRAY_TYPE(Uint32, MI_Uint32)
MI_ARRAY_TYPE(Sint32, MI_Sint32)
MI_ARRAY_TYPE(Uint64, MI_Uint64)
MI_ARRAY_TYPE(Sint64, MI_Sint64)
MI_ARRAY_TYPE(Real32, MI_Real32)
MI_ARRAY_TYPE(Real64, MI_Real64)
MI_ARRAY_TYPE(Char16, MI_Char16)
MI_ARRAY_TYPE(Datetime, MI_Datetime)
MI_ARRAY_TYPE(Instance, MI_Instance*)
#undef MI_ARRAY_TYPE
typedef struct _MI_StringA {
    MI_Char** data;
    MI_Uint32 size;
} MI_StringA;
/* Written out by hand because the macro would give MI_Char* const*, which fixes the pointers but
   leaves the characters writable. Here both levels are const. */
typedef struct _MI_ConstStringA {
    const MI_Char* const* data;
    MI_Uint32 size;
} MI_ConstStringA;
/* An alias, not a new type: reference and instance arrays are interchangeable to the compiler, and
   only the codes 30 and 31 tell them apart. */
typedef MI_InstanceA MI_ReferenceA;
typedef MI_ConstInstanceA MI_ConstReferenceA;

/* The union carries no tag, so it means something only together with an MI_Type, and reading a
   member other than the one written gives garbage. Its largest member is the datetime: 4 + 32 = 36
   bytes, rounded up to 40 where pointers are 8-byte aligned. */
typedef union _MI_Value {
    MI_Boolean boolean;
    MI_Uint8 uint8;
    MI_Sint8 sint8;
    MI_Uint16 uint16;
    MI_Sint16 sint16;
    MI_Uint32 uint32;
    MI_Sint32 sint32;
    MI_Uint64 uint64;
    MI_Sint64 sint64;
    MI_Real32 real32;
    MI_Real64 real64;
    MI_Char16 char16;
    MI_Datetime datetime;
    /* Not const, so passing a constant text through this union takes a cast. The union holds just
       the pointer; the characters live elsewhere. */
    MI_Char* string;
    MI_Instance* instance;
    MI_Instance* reference;
    /* Array members hold the pointer and count inline, while the elements stay outside the union. */
    MI_BooleanA booleana;
    MI_Uint8A uint8a;
    MI_Sint8A sint8a;
    MI_Uint16A uint16a;
    MI_Sint16A sint16a;
    MI_Uint32A uint32a;
    MI_Sint32A sint32a;
    MI_Uint64A uint64a;
    MI_Sint64A sint64a;
    MI_Real32A real32a;
    MI_Real64A real64a;
    MI_Char16A char16a;
    MI_DatetimeA datetimea;
    MI_StringA stringa;
    MI_InstanceA instancea;
    MI_ReferenceA referencea;
} MI_Value;

/* ---- field records of instance and parameter structs -------------------------------------- */
#define MI_FIELD_TYPE(Name, T)          \
    typedef struct _MI_##Name##Field {  \
        T value;                        \
        MI_Boolean exists;              \
        MI_Uint8 flags;                 \
    } MI_##Name##Field;
/* The value comes first, so the place of exists depends on the value's size: byte 1 in a boolean
   field, byte 4 in a uint32 field. Code that reads fields generically must therefore pick the
   field struct by type before it looks at exists. In a zero-filled record every field reads as
   absent. */
MI_FIELD_TYPE(Boolean, MI_Boolean)
MI_FIELD_TYPE(Uint8, MI_Uint8)
MI_FIELD_TYPE(Sint8, MI_Sint8)
MI_FIELD_TYPE(Uint16, MI_Uint16)
MI_FIELD_TYPE(Sint16, MI_Sint16)
MI_FIELD_TYPE(Uint32, MI_Uint32)
MI_FIELD_TYPE(Sint32, MI_Sint32)
MI_FIELD_TYPE(Uint64, MI_Uint64)
MI_FIELD_TYPE(Sint64, MI_Sint64)
MI_FIELD_TYPE(Real32, MI_Real32)
MI_FIELD_TYPE(Real64, MI_Real64)
MI_FIELD_TYPE(Char16, MI_Char16)
MI_FIELD_TYPE(Datetime, MI_Datetime)
#undef MI_FIELD_TYPE

/* Strings and arrays: the value is a pointer (and a count); writers go through SetElementAt. */
#define MI_PTR_FIELD_TYPE(Name, T)   \
    typedef struct _MI_##Name##Field { \
        T value;                     \
        MI_Boolean exists;           \
        MI_Uint8 flags;              \
    } MI_##Name##Field;
MI_PTR_FIELD_TYPE(String, MI_Char*)
MI_PTR_FIELD_TYPE(ConstString, const MI_Char*)
MI_PTR_FIELD_TYPE(Instance, MI_Instance*)
MI_PTR_FIELD_TYPE(ConstInstance, const MI_Instance*)
MI_PTR_FIELD_TYPE(Reference, MI_Instance*)
MI_PTR_FIELD_TYPE(ConstReference, const MI_Instance*)
#undef MI_PTR_FIELD_TYPE

#define MI_ARRAY_FIELD_TYPE(Name)           \
    typedef struct _MI_##Name##AField {     \
        MI_##Name##A value;                 \
        MI_Boolean exists;                  \
        MI_Uint8 flags;                     \
    } MI_##Name##AField;                    \
    typedef struct _MI_Const##Name##AField { \
        MI_Const##Name##A value;            \
        MI_Boolean exists;                  \
        MI_Uint8 flags;                     \
    } MI_Const##Name##AField;
MI_ARRAY_FIELD_TYPE(Boolean)
MI_ARRAY_FIELD_TYPE(Uint8)
MI_ARRAY_FIELD_TYPE(Sint8)
MI_ARRAY_FIELD_TYPE(Uint16)
MI_ARRAY_FIELD_TYPE(Sint16)
MI_ARRAY_FIELD_TYPE(Uint32)
MI_ARRAY_FIELD_TYPE(Sint32)
MI_ARRAY_FIELD_TYPE(Uint64)
MI_ARRAY_FIELD_TYPE(Sint64)
MI_ARRAY_FIELD_TYPE(Real32)
MI_ARRAY_FIELD_TYPE(Real64)
MI_ARRAY_FIELD_TYPE(Char16)
MI_ARRAY_FIELD_TYPE(Datetime)
MI_ARRAY_FIELD_TYPE(String)
MI_ARRAY_FIELD_TYPE(Instance)
#undef MI_ARRAY_FIELD_TYPE

/* ---- declarations ------------------------------------------------------------------------- */
struct _MI_Context;
typedef struct _MI_Context MI_Context;
/* The declarations refer to each other in a circle: a class points to its schema, the schema lists
   its classes, and a class points to its provider table. Naming the structs first lets the
   pointers compile. */
struct _MI_ClassDecl;
struct _MI_SchemaDecl;
struct _MI_ProviderFT;
/* This header gives no body for the filter, the property set or the module's self, so code that
   includes it can pass pointers to them but cannot look inside or allocate one. */
typedef struct _MI_Filter MI_Filter;
typedef struct _MI_PropertySet MI_PropertySet;
typedef struct _MI_Server MI_Server;
/* State that belongs to the provider module. The module's Load hands it out through a pointer, and
   each class Load as well as the module's Unload takes it back as an argument. */
typedef struct _MI_Module_Self MI_Module_Self;

typedef struct _MI_QualifierDecl {
    const MI_Char* name;
    MI_Uint32 type;
    /* A mask rather than a single kind, so one qualifier can be allowed on several sorts of
       declaration. */
    MI_Uint32 scope;
    MI_Uint32 flavor;
    MI_Uint32 subscript;
    const void* value;
} MI_QualifierDecl;

/* One qualifier as applied to a declaration. The value pointer is untyped, so read the type before
   dereferencing it. */
typedef struct _MI_Qualifier {
    const MI_Char* name;
    MI_Uint32 type;
    MI_Uint32 flavor;
    const void* value;
} MI_Qualifier;

/* Constant description of one property. It holds no instance data; that is found by combining type
   and offset with a record. */
typedef struct _MI_PropertyDecl {
    MI_Uint32 flags;
    MI_Uint32 code;
    const MI_Char* name;
    /* An array of pointers whose length is numQualifiers. Bound a walk by that count and do not
       look for a terminating null. */
    const MI_Qualifier* const* qualifiers;
    MI_Uint32 numQualifiers;
    /* Holds an MI_Type code in a fixed 32-bit integer, so C++ code needs a cast to pass it where
       an MI_Type is expected. */
    MI_Uint32 type;
    const MI_Char* className;
    MI_Uint32 subscript;
    /* Counted in bytes from the start of the record, header included. With 8-byte pointers the
       header takes 64 bytes, so a first uint32 field sits at offset 64 with its exists flag at 68,
       and a second uint32 field follows at 72. Adding or moving a field shifts the later offsets. */
    MI_Uint32 offset;
    const MI_Char* origin;
    const MI_Char* propagator;
    const void* value;
} MI_PropertyDecl;

/* Its members match the first nine of MI_PropertyDecl in name, type and order; origin, propagator
   and default value are absent. Code that handles both should still go through the proper type. */
typedef struct _MI_ParameterDecl {
    MI_Uint32 flags;
    MI_Uint32 code;
    const MI_Char* name;
    const MI_Qualifier* const* qualifiers;
    MI_Uint32 numQualifiers;
    MI_Uint32 type;
    const MI_Char* className;
    MI_Uint32 subscript;
    MI_Uint32 offset;
} MI_ParameterDecl;

/* Handler of a single method, with the same argument list as MI_ProviderFT_Invoke. It returns
   nothing: results and out-parameters go back through the context. The host can be told to pass
   null for either record, so a handler must check both before reading. */
typedef void(MI_CALL* MI_MethodDecl_Invoke)(void* self, MI_Context* context,
                                            const MI_Char* nameSpace, const MI_Char* className,
                                            const MI_Char* methodName,
                                            const MI_Instance* instanceName,
                                            const MI_Instance* parameters);

typedef struct _MI_MethodDecl {
    MI_Uint32 flags;
    MI_Uint32 code;
    const MI_Char* name;
    const MI_Qualifier* const* qualifiers;
    MI_Uint32 numQualifiers;
    const MI_ParameterDecl* const* parameters;
    MI_Uint32 numParameters;
    /* Bytes in the whole parameter record, header and trailing padding included, as needed to
       allocate one without knowing its struct. */
    MI_Uint32 size;
    MI_Uint32 returnType;
    const MI_Char* origin;
    const MI_Char* propagator;
    const struct _MI_SchemaDecl* schema;
    MI_MethodDecl_Invoke function;
} MI_MethodDecl;

/* Ties together what the service needs for one class: the layout of its records, its methods and,
   through providerFT, the handlers that serve it. */
typedef struct _MI_ClassDecl {
    MI_Uint32 flags;
    MI_Uint32 code;
    const MI_Char* name;
    const MI_Qualifier* const* qualifiers;
    MI_Uint32 numQualifiers;
    const MI_PropertyDecl* const* properties;
    MI_Uint32 numProperties;
    MI_Uint32 size;
    const MI_Char* superClass;
    /* Uses the struct tag because the typedef name does not exist until the closing line. */
    const struct _MI_ClassDecl* superClassDecl;
    const MI_MethodDecl* const* methods;
    MI_Uint32 numMethods;
    const struct _MI_SchemaDecl* schema;
    /* The step from data to code: once a class is found by name, its requests are dispatched
       through this table. */
    const struct _MI_ProviderFT* providerFT;
} MI_ClassDecl;

/* Root of the static description. From the module one reaches this, then the classes, then their
   properties, methods and parameters, each level being a counted array of pointers. */
typedef struct _MI_SchemaDecl {
    const MI_QualifierDecl* const* qualifierDecls;
    MI_Uint32 numQualifierDecls;
    const MI_ClassDecl* const* classDecls;
    MI_Uint32 numClassDecls;
} MI_SchemaDecl;

/* ---- instances ---------------------------------------------------------------------------- */
typedef struct _MI_InstanceFT {
    MI_Result(MI_CALL* Destruct)(MI_Instance* self);
    /* The index is a position in the record, not a name, so inserting an element changes the
       meaning of the later indexes. The type says which member of the value union to use, and
       flags takes the SetElementAt flags defined above. */
    MI_Result(MI_CALL* SetElementAt)(MI_Instance* self, MI_Uint32 index, const MI_Value* value,
                                     MI_Type type, MI_Uint32 flags);
    MI_Result(MI_CALL* GetElementAt)(const MI_Instance* self, MI_Uint32 index,
                                     const MI_Char** name, MI_Value* value, MI_Type* type,
                                     MI_Uint32* flags);
    MI_Result(MI_CALL* ClearElementAt)(MI_Instance* self, MI_Uint32 index);
    MI_Result(MI_CALL* GetElementCount)(const MI_Instance* self, MI_Uint32* count);
    MI_Result(MI_CALL* GetClassName)(const MI_Instance* self, const MI_Char** className);
} MI_InstanceFT;

/* The header every instance and parameter record begins with. */
struct _MI_Instance {
    /* Must stay the first member: the inline wrappers reach every instance operation through it.
       In a zero-filled record it is null, which they answer with an error instead of a call. */
    const MI_InstanceFT* ft;
    const MI_ClassDecl* classDecl;
    const MI_Char* serverName;
    const MI_Char* nameSpace;
    /* Part of the binary layout although it has no named use here. Changing its length would move
       every field behind the header and invalidate the offsets in the declarations. */
    ptrdiff_t reserved[4];
};

/* ---- the request context ------------------------------------------------------------------ */
typedef struct _MI_ContextFT {
    MI_Result(MI_CALL* PostResult)(MI_Context* context, MI_Result result);
    /* Takes the instance as const and may be called many times in one request, while PostResult is
       called once to close it. */
    MI_Result(MI_CALL* PostInstance)(MI_Context* context, const MI_Instance* instance);
    /* The caller supplies the memory for the record and this call initialises it, so the memory
       must be as large as the class declaration's size. */
    MI_Result(MI_CALL* ConstructInstance)(MI_Context* context, const MI_ClassDecl* classDecl,
                                          MI_Instance* instance);
    /* Separate from ConstructInstance because a parameter record is laid out by a method
       declaration, and there is no class declaration to pass. */
    MI_Result(MI_CALL* ConstructParameters)(MI_Context* context, const MI_MethodDecl* methodDecl,
                                            MI_Instance* instance);
    MI_Result(MI_CALL* RefuseUnload)(MI_Context* context);
    MI_Result(MI_CALL* WriteMessage)(MI_Context* context, MI_Uint32 channel,
                                     const MI_Char* message);
    /* The result is a plain 32-bit number here, not an MI_Result, so it can carry codes outside
       that enum. */
    MI_Result(MI_CALL* PostError)(MI_Context* context, MI_Uint32 result, const MI_Char* type,
                                  const MI_Char* message);
} MI_ContextFT;

/* Handlers receive this only as a pointer and should act on it through the table; the reserved
   words are not for the provider to use. */
struct _MI_Context {
    const MI_ContextFT* ft;
    ptrdiff_t reserved[3];
};

struct _MI_Server {
    const void* serverFT;
    const void* reserved[3];
};

#define MI_WRITEMESSAGE_CHANNEL_WARNING 0
#define MI_WRITEMESSAGE_CHANNEL_VERBOSE 1
#define MI_WRITEMESSAGE_CHANNEL_DEBUG 2

/* ---- provider function table -------------------------------------------------------------- */
typedef void(MI_CALL* MI_ProviderFT_Load)(void** self, MI_Module_Self* selfModule,
                                          MI_Context* context);
/* Receives as self whatever pointer the class's Load stored through its void** argument. The same
   value reaches the other handlers, so Load has to run before them and Unload after them. */
typedef void(MI_CALL* MI_ProviderFT_Unload)(void* self, MI_Context* context);
typedef void(MI_CALL* MI_ProviderFT_GetInstance)(void* self, MI_Context* context,
                                                 const MI_Char* nameSpace,
                                                 const MI_Char* className,
                                                 const MI_Instance* instanceName,
                                                 const MI_PropertySet* propertySet);
/* Matches are posted one by one through the context, so the handler need not collect them first.
   An empty enumeration still needs its one result. */
typedef void(MI_CALL* MI_ProviderFT_EnumerateInstances)(void* self, MI_Context* context,
                                                        const MI_Char* nameSpace,
                                                        const MI_Char* className,
                                                        const MI_PropertySet* propertySet,
                                                        MI_Boolean keysOnly,
                                                        const MI_Filter* filter);
typedef void(MI_CALL* MI_ProviderFT_CreateInstance)(void* self, MI_Context* context,
                                                    const MI_Char* nameSpace,
                                                    const MI_Char* className,
                                                    const MI_Instance* newInstance);
typedef void(MI_CALL* MI_ProviderFT_ModifyInstance)(void* self, MI_Context* context,
                                                    const MI_Char* nameSpace,
                                                    const MI_Char* className,
                                                    const MI_Instance* modifiedInstance,
                                                    const MI_PropertySet* propertySet);
typedef void(MI_CALL* MI_ProviderFT_DeleteInstance)(void* self, MI_Context* context,
                                                    const MI_Char* nameSpace,
                                                    const MI_Char* className,
                                                    const MI_Instance* instanceName);
typedef void(MI_CALL* MI_ProviderFT_AssociatorInstances)(void* self, MI_Context* context,
                                                         const MI_Char* nameSpace,
                                                         const MI_Char* className,
                                                         const MI_Instance* instanceName,
                                                         const MI_Char* resultClass,
                                                         const MI_Char* role,
                                                         const MI_Char* resultRole,
                                                         const MI_PropertySet* propertySet,
                                                         MI_Boolean keysOnly,
                                                         const MI_Filter* filter);
/* Like the associators call but without resultClass and resultRole, so the two function types
   cannot be swapped. */
typedef void(MI_CALL* MI_ProviderFT_ReferenceInstances)(void* self, MI_Context* context,
                                                        const MI_Char* nameSpace,
                                                        const MI_Char* className,
                                                        const MI_Instance* instanceName,
                                                        const MI_Char* role,
                                                        const MI_PropertySet* propertySet,
                                                        MI_Boolean keysOnly,
                                                        const MI_Filter* filter);
typedef void(MI_CALL* MI_ProviderFT_EnableIndications)(void* self, MI_Context* indicationsContext,
                                                       const MI_Char* nameSpace,
                                                       const MI_Char* className);
typedef void(MI_CALL* MI_ProviderFT_DisableIndications)(void* self,
                                                        MI_Context* indicationsContext,
                                                        const MI_Char* nameSpace,
                                                        const MI_Char* className);
/* What the handler stores in subscriptionSelf is the pointer that Unsubscribe later receives, next
   to the same subscriptionID, so state for one subscription can hang on it. */
typedef void(MI_CALL* MI_ProviderFT_Subscribe)(void* self, MI_Context* context,
                                               const MI_Char* nameSpace,
                                               const MI_Char* className,
                                               const MI_Filter* filter, const MI_Char* bookmark,
                                               MI_Uint64 subscriptionID, void** subscriptionSelf);
typedef void(MI_CALL* MI_ProviderFT_Unsubscribe)(void* self, MI_Context* context,
                                                 const MI_Char* nameSpace,
                                                 const MI_Char* className,
                                                 MI_Uint64 subscriptionID,
                                                 void* subscriptionSelf);
typedef void(MI_CALL* MI_ProviderFT_Invoke)(void* self, MI_Context* context,
                                            const MI_Char* nameSpace, const MI_Char* className,
                                            const MI_Char* methodName,
                                            const MI_Instance* instanceName,
                                            const MI_Instance* inputParameters);

/* The order of the entries is a binary contract between provider and service. Inserting or moving
   one makes separately built code call the wrong handler. This header has no checking wrappers for
   the entries, so a caller has to test an entry for null itself. */
typedef struct _MI_ProviderFT {
    MI_ProviderFT_Load Load;
    MI_ProviderFT_Unload Unload;
    MI_ProviderFT_GetInstance GetInstance;
    MI_ProviderFT_EnumerateInstances EnumerateInstances;
    MI_ProviderFT_CreateInstance CreateInstance;
    MI_ProviderFT_ModifyInstance ModifyInstance;
    MI_ProviderFT_DeleteInstance DeleteInstance;
    MI_ProviderFT_AssociatorInstances AssociatorInstances;
    MI_ProviderFT_ReferenceInstances ReferenceInstances;
    MI_ProviderFT_EnableIndications EnableIndications;
    MI_ProviderFT_DisableIndications DisableIndications;
    MI_ProviderFT_Subscribe Subscribe;
    MI_ProviderFT_Unsubscribe Unsubscribe;
    MI_ProviderFT_Invoke Invoke;
} MI_ProviderFT;

/* ---- the module --------------------------------------------------------------------------- */
typedef void(MI_CALL* MI_Module_Load)(MI_Module_Self** self, MI_Context* context);
typedef void(MI_CALL* MI_Module_Unload)(MI_Module_Self* self, MI_Context* context);

/* The single object a provider library returns. A loader should compare its version and charSize
   with its own before following schemaDecl, since everything behind that pointer relies on
   matching layouts. */
typedef struct _MI_Module {
    MI_Uint32 version;
    MI_Uint32 generatedVersion;
    MI_Uint32 flags;
    /* Size in bytes of the provider's MI_Char, 2 with this header. A library built with a 4-byte
       character would show a mismatch here before any text is misread. */
    MI_Uint32 charSize;
    const MI_SchemaDecl* schemaDecl;
    /* Runs before any class's Load, because those take the module state that this call produces.
       Unload mirrors it and comes after the classes are unloaded. */
    MI_Module_Load Load;
    MI_Module_Unload Unload;
    const void* dynamicProviderFT;
} MI_Module;

/* Signature of the library's entry point, which takes the server's table and gives back the module
   description. */
typedef MI_Module*(MI_MAIN_CALL* MI_MainFunction)(MI_Server* server);

/* ---- inline wrappers: a missing context, instance or table answers INVALID_PARAMETER ------- */
MI_INLINE MI_Result MI_CALL MI_Context_PostResult(MI_Context* context, MI_Result result) {
    /* The context is tested before its table, since the second test dereferences the first. The
       check stops there: the PostResult entry itself must be filled in by whoever builds the
       table. */
    return (context && context->ft) ? context->ft->PostResult(context, result)
                                    : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_PostInstance(MI_Context* context,
                                                    const MI_Instance* instance) {
    return (context && context->ft) ? context->ft->PostInstance(context, instance)
                                    : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_ConstructInstance(MI_Context* context,
                                                         const MI_ClassDecl* classDecl,
                                                         MI_Instance* instance) {
    /* INVALID_PARAMETER may come from this guard or from the operation itself, so the code alone
       does not tell whether the table was reached. */
    return (context && context->ft) ? context->ft->ConstructInstance(context, classDecl, instance)
                                    : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_ConstructParameters(MI_Context* context,
                                                           const MI_MethodDecl* methodDecl,
                                                           MI_Instance* instance) {
    return (context && context->ft)
               ? context->ft->ConstructParameters(context, methodDecl, instance)
               : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_RefuseUnload(MI_Context* context) {
    return (context && context->ft) ? context->ft->RefuseUnload(context)
                                    : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_WriteMessage(MI_Context* context, MI_Uint32 channel,
                                                    const MI_Char* message) {
    return (context && context->ft) ? context->ft->WriteMessage(context, channel, message)
                                    : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Context_PostError(MI_Context* context, MI_Uint32 result,
                                                 const MI_Char* type, const MI_Char* message) {
    return (context && context->ft) ? context->ft->PostError(context, result, type, message)
                                    : MI_RESULT_INVALID_PARAMETER;
}

/* The short names the generated accessors use. */
#define MI_PostResult MI_Context_PostResult
/* A plain text substitution, so it rewrites this identifier wherever the header is included. The
   function table entries have no MI_ prefix and are left alone. */
#define MI_PostInstance MI_Context_PostInstance
#define MI_ConstructInstance MI_Context_ConstructInstance
#define MI_ConstructParameters MI_Context_ConstructParameters
#define MI_RefuseUnload MI_Context_RefuseUnload
#define MI_WriteMessage MI_Context_WriteMessage
#define MI_PostError MI_Context_PostError

MI_INLINE MI_Result MI_CALL MI_Instance_Destruct(MI_Instance* self) {
    /* A zero-filled record that was never constructed has no table, so destructing it returns
       INVALID_PARAMETER and touches nothing. */
    return (self && self->ft) ? self->ft->Destruct(self) : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Instance_SetElementAt(MI_Instance* self, MI_Uint32 index,
                                                     const MI_Value* value, MI_Type type,
                                                     MI_Uint32 flags) {
    return (self && self->ft) ? self->ft->SetElementAt(self, index, value, type, flags)
                              : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Instance_GetElementAt(const MI_Instance* self, MI_Uint32 index,
                                                     const MI_Char** name, MI_Value* value,
                                                     MI_Type* type, MI_Uint32* flags) {
    /* When the guard fails, none of the output pointers is written. Check the result before using
       name, value, type or flags, or they hold whatever the caller had there. */
    return (self && self->ft) ? self->ft->GetElementAt(self, index, name, value, type, flags)
                              : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Instance_ClearElementAt(MI_Instance* self, MI_Uint32 index) {
    return (self && self->ft) ? self->ft->ClearElementAt(self, index)
                              : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Instance_GetElementCount(const MI_Instance* self,
                                                        MI_Uint32* count) {
    /* The count also stays unwritten on the guard's path, so a loop bounded by it needs a checked
       result or a count set to zero beforehand. */
    return (self && self->ft) ? self->ft->GetElementCount(self, count)
                              : MI_RESULT_INVALID_PARAMETER;
}
MI_INLINE MI_Result MI_CALL MI_Instance_GetClassName(const MI_Instance* self,
                                                     const MI_Char** className) {
    return (self && self->ft) ? self->ft->GetClassName(self, className)
                              : MI_RESULT_INVALID_PARAMETER;
}

#endif
