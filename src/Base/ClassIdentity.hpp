#pragma once

#include <cstdint>

#include "ObservableTrait.hpp"

/*
 * The class identity of an observable, written once per class in a public section of its body:
 * - ClassId, the class identifier text (also its trace tag, and for a service its service name), a compile-time
 *   `const char *`;
 * - ClassUID, the 64-bit FNV-1a hash of ClassId (ObservableTrait::getClassUID), a compile-time constant;
 * - classUID(), answering ClassUID, and is(), true for ClassUID (the overrides of ObservableTrait);
 * - for a resource, classLabel(), answering ClassId (the override of Resources::ResourceTrait).
 *
 *   class Manager final : public ServiceInterface, public Base::ObservableTrait
 *   {
 *       public:
 *           OVL_DECLARE_CLASS_IDENTITY("NetManagerService");
 *   };
 *
 * An optional second argument names a base class whose is() the class answers as well (a kind of that base):
 * OVL_DECLARE_RESOURCE_IDENTITY("DisplacedGridResource", VertexGridResource). A class that stands for another one's
 * identity (a container of a resource class) takes it with OVL_DECLARE_IDENTITY_OF(resource_t).
 */

/** @brief classUID() answering uid and is() true for uid, or for whatever base_t::is() accepts when a base is named. */
#define OVL_CLASS_IDENTITY_OVERRIDES_(uid, ...) \
	[[nodiscard]] \
	uint64_t classUID () const noexcept override { return (uid); } \
	[[nodiscard]] \
	bool is (uint64_t otherUID) const noexcept override { return otherUID == (uid) __VA_OPT__(|| __VA_ARGS__::is(otherUID)); }

/** @brief ClassId, ClassUID, classUID() and is() of an observable class. */
#define OVL_DECLARE_CLASS_IDENTITY(identifier, ...) \
	static constexpr auto ClassId{identifier}; \
	static constexpr uint64_t ClassUID{::Ovl::Base::ObservableTrait::getClassUID(ClassId)}; \
	OVL_CLASS_IDENTITY_OVERRIDES_(ClassUID __VA_OPT__(,) __VA_ARGS__) \
	static_assert(true, "")

/** @brief OVL_DECLARE_CLASS_IDENTITY and classLabel(), answering ClassId, of a resource class. */
#define OVL_DECLARE_RESOURCE_IDENTITY(identifier, ...) \
	OVL_DECLARE_CLASS_IDENTITY(identifier __VA_OPT__(,) __VA_ARGS__); \
	[[nodiscard]] \
	const char * classLabel () const noexcept override { return ClassId; } \
	static_assert(true, "")

/** @brief classUID() and is() answering the identity of identity_t, which provides ClassUID. */
#define OVL_DECLARE_IDENTITY_OF(identity_t) \
	OVL_CLASS_IDENTITY_OVERRIDES_(identity_t::ClassUID) \
	static_assert(true, "")
