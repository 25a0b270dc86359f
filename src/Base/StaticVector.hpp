#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Ovl::Base
{
	/**
	 * @brief A sequence with a compile-time capacity whose elements live inside the object: it never allocates.
	 * @note Exceeding the capacity is a programming error and throws std::length_error naming the operation,
	 * before anything is constructed or changed; nothing is ever truncated. Exactly the elements below size()
	 * are alive at every step, even when an element constructor throws. Not thread-safe: one thread at a time.
	 * @tparam element_t The element type.
	 * @tparam capacity_v The maximum number of elements.
	 */
	template< typename element_t, size_t capacity_v >
	class StaticVector final
	{
		public:

			using value_type = element_t;
			using size_type = size_t;
			using difference_type = std::ptrdiff_t;
			using reference = element_t &;
			using const_reference = const element_t &;
			using pointer = element_t *;
			using const_pointer = const element_t *;
			using iterator = element_t *;
			using const_iterator = const element_t *;

			/** @brief The capacity, a constant of the type. */
			static constexpr size_t Capacity{capacity_v};

			/** @brief Constructs an empty vector. (User-provided so that the raw storage stays uninitialised, even for const objects.) */
			StaticVector () noexcept {}

			/**
			 * @brief Constructs count copies of a value.
			 * @throw std::length_error when count exceeds the capacity.
			 */
			StaticVector (size_t count, const element_t & value)
			{
				if ( count > capacity_v )
				{
					throw std::length_error("StaticVector::ctor(count, value): Capacity exceeded!");
				}

				this->guardedFill([&] {
					while ( m_size < count )
					{
						this->constructAtEnd(value);
					}
				});
			}

			/**
			 * @brief Copies the items of a list in order.
			 * @throw std::length_error when the list holds more items than the capacity.
			 */
			StaticVector (std::initializer_list< element_t > items)
			{
				if ( items.size() > capacity_v )
				{
					throw std::length_error("StaticVector::ctor(initializer_list): Number of items exceeds capacity!");
				}

				this->guardedFill([&] {
					for ( const auto & item : items )
					{
						this->constructAtEnd(item);
					}
				});
			}

			/** @brief Copies every element of another vector. */
			StaticVector (const StaticVector & copy)
			{
				this->guardedFill([&] {
					for ( const auto & item : copy )
					{
						this->constructAtEnd(item);
					}
				});
			}

			/** @brief Moves every element of another vector, which is left empty. */
			StaticVector (StaticVector && other) noexcept(std::is_nothrow_move_constructible_v< element_t >)
			{
				this->guardedFill([&] {
					for ( auto & item : other )
					{
						this->constructAtEnd(std::move(item));
					}
				});

				other.clear();
			}

			/** @brief Copy-and-swap: when an element copy throws, this vector is unchanged. */
			StaticVector &
			operator= (const StaticVector & copy)
			{
				StaticVector temporary{copy};

				this->swap(temporary);

				return *this;
			}

			/** @brief Replaces the elements by those of another vector, which is left empty. */
			StaticVector &
			operator= (StaticVector && other) noexcept(std::is_nothrow_move_constructible_v< element_t >)
			{
				if ( this != &other )
				{
					this->clear();

					for ( auto & item : other )
					{
						this->constructAtEnd(std::move(item));
					}

					other.clear();
				}

				return *this;
			}

			/** @brief Destroys every element in increasing index order. */
			~StaticVector ()
			{
				this->clear();
			}

			/**
			 * @brief Exchanges the contents of two vectors.
			 * @note Common indices are swapped pairwise; the surplus of the longer vector is moved into the
			 * shorter one. If an element move throws, both vectors keep all their elements (some moved-from).
			 */
			void
			swap (StaticVector & other)
			{
				if ( this == &other )
				{
					return;
				}

				auto & shorter = m_size <= other.m_size ? *this : other;
				auto & longer = m_size <= other.m_size ? other : *this;

				for ( size_t index = 0; index < shorter.m_size; ++index )
				{
					using std::swap;

					swap(shorter.at(index), longer.at(index));
				}

				/* The surplus is first move-constructed in the shorter vector; only once all of it is
				 * there are the sources destroyed, so that an exception leaves both vectors whole. */
				size_t moved = shorter.m_size;

				try
				{
					for ( ; moved < longer.m_size; ++moved )
					{
						std::construct_at(shorter.slot(moved), std::move(longer.at(moved)));
					}
				}
				catch ( ... )
				{
					std::destroy(shorter.slot(shorter.m_size), shorter.slot(moved));

					throw;
				}

				std::destroy(longer.slot(shorter.m_size), longer.slot(longer.m_size));

				std::swap(m_size, other.m_size);
			}

			/**
			 * @brief Constructs an element at the end from the arguments.
			 * @return A reference to the new element.
			 * @throw std::length_error when the vector is full (nothing is changed).
			 */
			template< typename... arguments_t >
			element_t &
			emplace_back (arguments_t &&... arguments)
			{
				if ( m_size == capacity_v )
				{
					throw std::length_error("StaticVector::emplace_back: Capacity exceeded!");
				}

				return this->constructAtEnd(std::forward< arguments_t >(arguments)...);
			}

			/** @brief Appends a copy of an element. @throw std::length_error when the vector is full. */
			void
			push_back (const element_t & item)
			{
				this->emplace_back(item);
			}

			/** @brief Appends an element by move. @throw std::length_error when the vector is full. */
			void
			push_back (element_t && item)
			{
				this->emplace_back(std::move(item));
			}

			/** @brief Destroys the last element. The vector must not be empty. */
			void
			pop_back () noexcept
			{
				assert(m_size > 0);

				--m_size;
				std::destroy_at(this->slot(m_size));
			}

			/**
			 * @brief Grows with default-constructed elements or shrinks by destroying the tail.
			 * @throw std::length_error when the new size exceeds the capacity (nothing is changed).
			 */
			void
			resize (size_t newSize)
			{
				if ( newSize > capacity_v )
				{
					throw std::length_error("StaticVector::resize: Capacity exceeded!");
				}

				while ( m_size < newSize )
				{
					this->constructAtEnd();
				}

				if ( newSize < m_size )
				{
					const auto oldSize = m_size;

					m_size = newSize;

					std::destroy(this->slot(newSize), this->slot(oldSize));
				}
			}

			/** @brief Destroys every element in increasing index order. */
			void
			clear () noexcept
			{
				std::destroy(this->slot(0), this->slot(m_size));

				m_size = 0;
			}

			[[nodiscard]]
			size_t size () const noexcept { return m_size; }

			[[nodiscard]]
			bool empty () const noexcept { return m_size == 0; }

			/** @brief Returns whether no further element fits. */
			[[nodiscard]]
			bool full () const noexcept { return m_size == capacity_v; }

			[[nodiscard]]
			static constexpr size_t capacity () noexcept { return capacity_v; }

			[[nodiscard]]
			static constexpr size_t max_size () noexcept { return capacity_v; }

			/** @brief Element access; the index must be below size(). */
			[[nodiscard]]
			element_t & operator[] (size_t index) noexcept { return this->at(index); }

			[[nodiscard]]
			const element_t & operator[] (size_t index) const noexcept { return this->at(index); }

			[[nodiscard]]
			element_t & front () noexcept { return this->at(0); }

			[[nodiscard]]
			const element_t & front () const noexcept { return this->at(0); }

			[[nodiscard]]
			element_t & back () noexcept { return this->at(m_size - 1); }

			[[nodiscard]]
			const element_t & back () const noexcept { return this->at(m_size - 1); }

			[[nodiscard]]
			element_t * data () noexcept { return this->slot(0); }

			[[nodiscard]]
			const element_t * data () const noexcept { return this->slot(0); }

			[[nodiscard]]
			iterator begin () noexcept { return this->slot(0); }

			[[nodiscard]]
			iterator end () noexcept { return this->slot(m_size); }

			[[nodiscard]]
			const_iterator begin () const noexcept { return this->slot(0); }

			[[nodiscard]]
			const_iterator end () const noexcept { return this->slot(m_size); }

			[[nodiscard]]
			const_iterator cbegin () const noexcept { return this->slot(0); }

			[[nodiscard]]
			const_iterator cend () const noexcept { return this->slot(m_size); }

			/** @brief Two vectors are equal when they hold equal elements in the same order. */
			[[nodiscard]]
			friend bool
			operator== (const StaticVector & left, const StaticVector & right)
			{
				return std::equal(left.begin(), left.end(), right.begin(), right.end());
			}

			friend void
			swap (StaticVector & left, StaticVector & right)
			{
				left.swap(right);
			}

		private:

			element_t *
			slot (size_t index) noexcept
			{
				return reinterpret_cast< element_t * >(m_storage) + index;
			}

			const element_t *
			slot (size_t index) const noexcept
			{
				return reinterpret_cast< const element_t * >(m_storage) + index;
			}

			element_t &
			at (size_t index) noexcept
			{
				assert(index < m_size);

				return *this->slot(index);
			}

			const element_t &
			at (size_t index) const noexcept
			{
				assert(index < m_size);

				return *this->slot(index);
			}

			/* Constructs at index size and counts the element only once it is alive. The caller checked the capacity. */
			template< typename... arguments_t >
			element_t &
			constructAtEnd (arguments_t &&... arguments)
			{
				auto * item = std::construct_at(this->slot(m_size), std::forward< arguments_t >(arguments)...);

				++m_size;

				return *item;
			}

			/* Runs a constructor's filling loop; if an element throws, the ones already built are destroyed
			 * (the destructor does not run for an object whose constructor throws). */
			template< typename filler_t >
			void
			guardedFill (filler_t && filler)
			{
				try
				{
					filler();
				}
				catch ( ... )
				{
					this->clear();

					throw;
				}
			}

			alignas(element_t) std::byte m_storage[sizeof(element_t) * (capacity_v > 0 ? capacity_v : 1)];
			size_t m_size{0};
	};
}
