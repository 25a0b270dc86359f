#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Ovl::Base
{
	/** @brief std::allocator, but an element made without a value is left as the storage holds it (for buffers a decoder or a composition overwrites whole). Thread-safe as std::allocator. */
	template< typename element_t >
	struct UninitializedAllocator : std::allocator< element_t >
	{
		UninitializedAllocator () noexcept = default;

		template< typename other_t >
		UninitializedAllocator (const UninitializedAllocator< other_t > &) noexcept
		{
		}

		template< typename other_t >
		void
		construct (other_t * pointer) noexcept(std::is_nothrow_default_constructible_v< other_t >)
		{
			::new (static_cast< void * >(pointer)) other_t;
		}

		template< typename other_t, typename... arguments_t >
		void
		construct (other_t * pointer, arguments_t &&... arguments)
		{
			::new (static_cast< void * >(pointer)) other_t(std::forward< arguments_t >(arguments)...);
		}
	};
}
