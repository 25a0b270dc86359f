/*
 * Keeps elements in a raw byte buffer inside the object and tracks how many are alive. The
 * elements at indices below m_size are constructed and the bytes after them are not. Copying,
 * moving and push_back() add elements through emplace_back(), while assignment and destruction
 * remove them through clear(), so these two keep the count and the lifetimes in step.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Ovl::Base
{
	/**
	 * @brief A sequence container with a capacity fixed at compile time and its elements stored inline.
	 * @note Never allocates. Adding past the capacity throws std::length_error. Not thread-safe.
	 */
	template< typename element_t, std::size_t capacity_v >
	class StaticVector final
	{
		public:

			using value_type = element_t;
			using size_type = std::size_t;
			using iterator = element_t *;
			using const_iterator = const element_t *;

			static constexpr size_type Capacity = capacity_v;

			StaticVector () noexcept = default;

			StaticVector (const StaticVector & copy)
			{
				for ( const auto & item : copy )
				{
					this->emplace_back(item);
				}
			}

			// Inline elements cannot be handed over as a block, so each one is moved. The source
			// keeps its size and holds moved-from elements until it is cleared, assigned or
			// destroyed. An element move that throws ends the program because of noexcept.
			StaticVector (StaticVector && other) noexcept
			{
				for ( auto & item : other )
				{
					this->emplace_back(std::move(item));
				}
			}

			StaticVector &
			operator= (const StaticVector & copy)
			{
				// Without this test, self-assignment would destroy the elements before copying
				// them.
				if ( this != &copy )
				{
					this->clear();

					for ( const auto & item : copy )
					{
						this->emplace_back(item);
					}
				}

				return *this;
			}

			StaticVector &
			operator= (StaticVector && other) noexcept
			{
				if ( this != &other )
				{
					this->clear();

					for ( auto & item : other )
					{
						this->emplace_back(std::move(item));
					}
				}

				return *this;
			}

			~StaticVector ()
			{
				this->clear();
			}

			/** @brief Constructs an element after the last one. Throws std::length_error when full. */
			template< typename... args_t >
			element_t &
			emplace_back (args_t &&... args)
			{
				if ( m_size == capacity_v )
				{
					throw std::length_error("StaticVector::emplace_back: Capacity exceeded!");
				}

				auto * item = std::construct_at(this->data() + m_size, std::forward< args_t >(args)...);
				// Counted only after construction succeeds: if the constructor throws, clear()
				// will not destroy an element that never existed.
				++m_size;

				return *item;
			}

			/** @brief Same as emplace_back() with a copy. */
			element_t &
			push_back (const element_t & item)
			{
				// The item may belong to this vector, since adding never relocates elements.
				return this->emplace_back(item);
			}

			/** @brief Destroys every element in index order. */
			void
			clear () noexcept
			{
				if constexpr ( !std::is_trivially_destructible_v< element_t > )
				{
					for ( size_type index = 0; index < m_size; ++index )
					{
						std::destroy_at(this->data() + index);
					}
				}

				m_size = 0;
			}

			[[nodiscard]]
			size_type
			size () const noexcept
			{
				return m_size;
			}

			[[nodiscard]]
			bool
			empty () const noexcept
			{
				return m_size == 0;
			}

			[[nodiscard]]
			static constexpr size_type
			capacity () noexcept
			{
				return capacity_v;
			}

			[[nodiscard]]
			element_t *
			data () noexcept
			{
				return std::launder(reinterpret_cast< element_t * >(m_storage));
			}

			[[nodiscard]]
			const element_t *
			data () const noexcept
			{
				return std::launder(reinterpret_cast< const element_t * >(m_storage));
			}

			// Indices are not checked; the caller keeps them below size().
			element_t & operator[] (size_type index) noexcept { return this->data()[index]; }

			const element_t & operator[] (size_type index) const noexcept { return this->data()[index]; }

			// Needs at least one element: on an empty vector, m_size - 1 wraps around.
			element_t & back () noexcept { return this->data()[m_size - 1]; }

			const element_t & back () const noexcept { return this->data()[m_size - 1]; }

			iterator begin () noexcept { return this->data(); }

			iterator end () noexcept { return this->data() + m_size; }

			const_iterator begin () const noexcept { return this->data(); }

			const_iterator end () const noexcept { return this->data() + m_size; }

		private:

			// Bytes rather than element_t, so that no default constructor is needed and unused
			// slots hold no objects.
			alignas(element_t) std::byte m_storage[sizeof(element_t) * capacity_v];
			size_type m_size{0};
	};
}
