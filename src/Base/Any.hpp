#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Logging.hpp"

namespace Ovl::Base
{
	/**
	 * @brief A type-erased value without a virtual table: the payload of a notification.
	 * @note Values of at most 32 bytes (with an alignment of at most 8 bytes and a move
	 * that cannot throw) live in the inline storage and never allocate; larger ones are
	 * copied into a heap block by construct(). Each stored type contributes one plain
	 * function, its manage() instance, and one 64-bit type identifier.
	 * An Any has no synchronisation of its own: one thread at a time.
	 */
	class Any final
	{
		public:

			/** @brief The operation passed to a manager. */
			enum class Action : uint8_t
			{
				/** Make the destination hold a copy of the source's value. */
				Copy = 0,
				/** Make the destination hold the moved-from object's value and leave the moved-from object empty. */
				Move = 1,
				/** Destroy the value held by the given Any (the caller clears its fields). */
				Destroy = 2
			};

			/** @brief A manager: action, destination, source (Copy only), moved-from object (Move only). */
			using Manager = void (*) (Action, Any &, const Any *, Any *);

			/** @brief The size of the inline storage in bytes. */
			static constexpr size_t InlineStorageSize = 32;

			/** @brief Returns whether a value of this type is stored inline (no allocation). */
			template< typename value_t >
			static constexpr bool IsInline =
				sizeof(value_t) <= InlineStorageSize && alignof(value_t) <= alignof(uint64_t) && std::is_nothrow_move_constructible_v< value_t >;

			/** @brief Builds an empty Any. */
			Any () noexcept = default;

			/**
			 * @brief Builds an Any around one value (copied or moved in).
			 * @note A type larger than the inline storage is copied into a heap block by construct().
			 */
			template< typename argument_t, typename value_t = std::decay_t< argument_t >, std::enable_if_t< !std::is_same_v< value_t, Any >, int > = 0 >
			Any (argument_t && value) noexcept(IsInline< value_t > && std::is_nothrow_constructible_v< value_t, argument_t && >) // NOLINT(*-explicit-*)
			{
				if constexpr ( IsInline< value_t > )
				{
					::new (static_cast< void * >(m_storage)) value_t(std::forward< argument_t >(value));

					this->setFields< value_t >(m_storage);
				}
				else
				{
					this->construct< value_t >(value);
				}
			}

			/** @brief Copies the other Any's value (nothing when it is empty). */
			Any (const Any & copy)
			{
				if ( copy.m_manager != nullptr )
				{
					copy.m_manager(Action::Copy, *this, &copy, nullptr);
				}
			}

			/** @brief Takes over the other Any's value and leaves the other one empty. */
			Any (Any && other) noexcept
			{
				if ( other.m_manager != nullptr )
				{
					other.m_manager(Action::Move, *this, nullptr, &other);
				}
			}

			/** @brief Replaces the held value by a copy of the other one's. */
			Any &
			operator= (const Any & copy)
			{
				if ( this != &copy )
				{
					/* Copy first: the source may be owned by the value being replaced. */
					Any temporary{copy};

					this->clear();

					*this = std::move(temporary);
				}

				return *this;
			}

			/** @brief Replaces the held value by the other one's and leaves the other one empty. */
			Any &
			operator= (Any && other) noexcept
			{
				if ( this != &other )
				{
					this->clear();

					if ( other.m_manager != nullptr )
					{
						other.m_manager(Action::Move, *this, nullptr, &other);
					}
				}

				return *this;
			}

			~Any ()
			{
				this->clear();
			}

			/** @brief Destroys the held value, if any, and leaves the Any empty. */
			void
			clear () noexcept
			{
				if ( m_manager != nullptr )
				{
					m_manager(Action::Destroy, *this, nullptr, nullptr);
				}

				m_data = nullptr;
				m_manager = nullptr;
				m_typeID = 0;
			}

			/** @brief Returns whether no value is held (the manager is null). */
			[[nodiscard]]
			bool empty () const noexcept { return m_manager == nullptr; }

			/** @brief Returns the identifier of the held type, 0 when empty. */
			[[nodiscard]]
			uint64_t typeID () const noexcept { return m_typeID; }

			/** @brief Returns the address of the held value, null when empty. */
			[[nodiscard]]
			const void * data () const noexcept { return m_data; }

			/** @brief Returns whether the held value lives in the inline storage. */
			[[nodiscard]]
			bool isStoredInline () const noexcept { return m_data != nullptr && m_data == static_cast< const void * >(m_storage); }

			/** @brief Returns the manager of the held type, null when empty. */
			[[nodiscard]]
			Manager manager () const noexcept { return m_manager; }

			/**
			 * @brief Returns the identifier of a type: non-zero, equal for one type everywhere in
			 * the process, different between types. Never stored or sent.
			 */
			template< typename value_t >
			[[nodiscard]]
			static uint64_t
			typeIdentifier () noexcept
			{
				return static_cast< uint64_t >(reinterpret_cast< uintptr_t >(&TypeTag< std::remove_cv_t< value_t > >));
			}

			/** @brief Returns the held value when it is of the given type, null otherwise. Does not log. */
			template< typename value_t >
			[[nodiscard]]
			const value_t *
			get () const noexcept
			{
				if ( m_typeID != typeIdentifier< value_t >() || m_data == nullptr || m_manager == nullptr )
				{
					return nullptr;
				}

				return static_cast< const value_t * >(m_data);
			}

			/**
			 * @brief Copy-constructs a value in a new heap block and holds it.
			 * @note The Any must be empty. An allocation failure is not caught.
			 */
			template< typename value_t >
			void
			construct (const value_t & value)
			{
				this->setFields< value_t >(new value_t(value));
			}

			/** @brief The manager of one stored type. */
			template< typename value_t >
			static void
			manage (Action action, Any & destination, const Any * source, Any * movedFrom)
			{
				if constexpr ( IsInline< value_t > )
				{
					switch ( action )
					{
						case Action::Copy :
							::new (static_cast< void * >(destination.m_storage)) value_t(*static_cast< const value_t * >(source->m_data));
							destination.setFields< value_t >(destination.m_storage);
							break;

						case Action::Move :
							::new (static_cast< void * >(destination.m_storage)) value_t(std::move(*static_cast< value_t * >(movedFrom->m_data)));
							destination.setFields< value_t >(destination.m_storage);
							movedFrom->clear();
							break;

						case Action::Destroy :
							static_cast< value_t * >(destination.m_data)->~value_t();
							break;
					}
				}
				else
				{
					switch ( action )
					{
						case Action::Copy :
							destination.construct< value_t >(*static_cast< const value_t * >(source->m_data));
							break;

						case Action::Move :
							destination.m_data = movedFrom->m_data;
							destination.m_manager = movedFrom->m_manager;
							destination.m_typeID = movedFrom->m_typeID;
							movedFrom->m_data = nullptr;
							movedFrom->m_manager = nullptr;
							movedFrom->m_typeID = 0;
							break;

						case Action::Destroy :
							delete static_cast< value_t * >(destination.m_data);
							break;
					}
				}
			}

		private:

			template< typename value_t >
			static constexpr char TypeTag = 0;

			template< typename value_t >
			void
			setFields (void * data) noexcept
			{
				m_data = data;
				m_manager = &Any::manage< value_t >;
				m_typeID = typeIdentifier< value_t >();
			}

			alignas(uint64_t) std::byte m_storage[InlineStorageSize]{};
			void * m_data{nullptr};
			Manager m_manager{nullptr};
			uint64_t m_typeID{0};
	};

	/** @brief Logs the one message of a payload that is not of the expected type (or is empty). */
	void reportUnexpectedPayload (const char * tag);

	/**
	 * @brief Typed access to a notification payload.
	 * @return The stored value when its type is the expected one, otherwise null after one
	 * Error message under the given tag.
	 */
	template< typename value_t >
	[[nodiscard]]
	const value_t *
	anyValue (const Any & payload, const char * tag)
	{
		const auto * value = payload.get< value_t >();

		if ( value == nullptr )
		{
			reportUnexpectedPayload(tag);
		}

		return value;
	}
}
