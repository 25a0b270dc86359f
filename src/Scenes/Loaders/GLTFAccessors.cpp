#include "GLTFParser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tracer.hpp"

/* Reading accessors: component conversion with normalisation, matrix column padding and sparse substitution. */

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		template< typename component_t >
		[[nodiscard]]
		component_t
		load (const std::byte * source) noexcept
		{
			component_t value{};
			std::memcpy(&value, source, sizeof(value));

			return value;
		}

		/**
		 * @brief One component as T: as a float, normalised integers mapped to [0, 1] or [-1, 1]; as an unsigned
		 * integer, negative and non-finite values become 0, larger ones saturate.
		 */
		template< typename T, typename component_t >
		[[nodiscard]]
		T
		convert (const std::byte * source, bool normalized) noexcept
		{
			const auto value = load< component_t >(source);

			if constexpr ( std::is_same_v< T, float > )
			{
				if constexpr ( std::is_same_v< component_t, float > )
				{
					return value;
				}
				else if constexpr ( std::is_same_v< component_t, uint32_t > )
				{
					return normalized ? static_cast< float >(static_cast< double >(value) / 4294967295.0) : static_cast< float >(value);
				}
				else
				{
					const auto real = static_cast< float >(value);
					constexpr auto Maximum = static_cast< float >(std::numeric_limits< component_t >::max());

					if constexpr ( std::is_signed_v< component_t > )
					{
						return normalized ? std::max(real / Maximum, -1.0F) : real;
					}
					else
					{
						return normalized ? real / Maximum : real;
					}
				}
			}
			else
			{
				if constexpr ( std::is_same_v< component_t, float > )
				{
					if ( !std::isfinite(value) || value <= 0.0F )
					{
						return 0;
					}

					return value >= 4294967295.0F ? 0xFFFFFFFFU : static_cast< uint32_t >(value);
				}
				else if constexpr ( std::is_signed_v< component_t > )
				{
					return static_cast< uint32_t >(std::max< component_t >(value, 0));
				}
				else
				{
					return value;
				}
			}
		}

		/** @brief Calls action with a value of the C++ type of a component type; nothing for an unknown one. */
		template< typename action_t >
		void
		withComponentType (uint32_t componentType, action_t && action)
		{
			switch ( static_cast< ComponentType >(componentType) )
			{
				case ComponentType::Byte :
					action(int8_t{});
					break;

				case ComponentType::UnsignedByte :
					action(uint8_t{});
					break;

				case ComponentType::Short :
					action(int16_t{});
					break;

				case ComponentType::UnsignedShort :
					action(uint16_t{});
					break;

				case ComponentType::UnsignedInt :
					action(uint32_t{});
					break;

				case ComponentType::Float :
					action(float{});
					break;
			}
		}

		[[nodiscard]]
		uint32_t
		componentAsUnsigned (const std::byte * source, uint32_t componentType) noexcept
		{
			uint32_t value = 0;

			withComponentType(componentType, [&] (auto component) { value = convert< uint32_t, decltype(component) >(source, false); });

			return value;
		}

		/** @brief Where each wanted component of an element lies, and how it converts. */
		struct ElementLayout
		{
			uint32_t componentType{0};
			bool normalized{false};
			/** @brief Components read; the others of the width stay 0. */
			uint32_t used{0};
			/** @brief Values per element handed to the caller. */
			uint32_t width{1};
			/** @brief Byte offset of each component in the element (matrices pad each column to 4 bytes). */
			std::array< uint32_t, 16 > offsets{};
		};

		/** @brief True when each component follows the one before it in the element, without padding. */
		[[nodiscard]]
		bool
		packedComponents (const ElementLayout & layout) noexcept
		{
			const auto size = componentSize(layout.componentType);

			for ( uint32_t index = 0; index < layout.used; ++index )
			{
				if ( layout.offsets[index] != index * size )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief Converts count elements of used components (fixed above 0, layout.used for 0), stride bytes apart. */
		template< typename T, typename component_t, uint32_t used_t >
		void
		convertComponents (const std::byte * source, uint64_t stride, uint64_t count, const ElementLayout & layout, T * out) noexcept
		{
			const auto used = used_t != 0 ? used_t : layout.used;

			for ( uint64_t element = 0; element < count; ++element )
			{
				const auto * bytes = source + element * stride;
				auto * values = out + element * layout.width;

				for ( uint32_t index = 0; index < used; ++index )
				{
					values[index] = convert< T, component_t >(bytes + layout.offsets[index], layout.normalized);
				}
			}
		}

		/**
		 * @brief As convertComponents() for used_t components one after the other in each element (no matrix padding):
		 * the component offsets and the normalisation known here, each element converts in straight-line code.
		 */
		template< typename T, typename component_t, uint32_t used_t, bool normalized_t >
		void
		convertPackedComponents (const std::byte * source, uint64_t stride, uint64_t count, uint32_t width, T * out) noexcept
		{
			for ( uint64_t element = 0; element < count; ++element )
			{
				const auto * bytes = source + element * stride;
				auto * values = out + element * width;

				[&] <size_t... components_t> (std::index_sequence< components_t... >) {
					((values[components_t] = convert< T, component_t >(bytes + components_t * sizeof(component_t), normalized_t)), ...);
				}(std::make_index_sequence< used_t >{});
			}
		}

		/**
		 * @brief Maps count integers already converted to float to [0, 1] or [-1, 1] as convert() does, in groups of a
		 * fixed size the compiler turns into vector divisions (correctly rounded, as one by one).
		 */
		template< typename component_t >
		void
		normalizeValues (float * values, uint64_t count) noexcept
		{
			constexpr auto Maximum = static_cast< float >(std::numeric_limits< component_t >::max());
			constexpr uint64_t Group{8};
			const auto normalize = [] (float real) {
				if constexpr ( std::is_signed_v< component_t > )
				{
					return std::max(real / Maximum, -1.0F);
				}
				else
				{
					return real / Maximum;
				}
			};
			uint64_t index = 0;

			for ( ; index + Group <= count; index += Group )
			{
				for ( uint64_t lane = 0; lane < Group; ++lane )
				{
					values[index + lane] = normalize(values[index + lane]);
				}
			}

			for ( ; index < count; ++index )
			{
				values[index] = normalize(values[index]);
			}
		}

		/** @brief Converts count elements, stride bytes apart from source, into width values each from out. */
		template< typename T >
		void
		convertElements (const std::byte * source, uint64_t stride, uint64_t count, const ElementLayout & layout, T * out) noexcept
		{
			withComponentType(layout.componentType, [&] (auto component) {
				using component_t = decltype(component);

				/* Normalised 8- and 16-bit integers as floats: converted as they are, then divided in one pass over the run
				 * (the padding of a wider element is zero and stays so). */
				if constexpr ( std::is_same_v< T, float > && std::is_integral_v< component_t > && sizeof(component_t) < 4 )
				{
					if ( layout.normalized )
					{
						auto raw = layout;
						raw.normalized = false;
						convertElements(source, stride, count, raw, out);
						normalizeValues< component_t >(out, count * layout.width);

						return;
					}
				}

				/* Elements already of T, packed as the caller wants them: copied as they are (tightly packed, in one go). */
				if constexpr ( std::is_same_v< T, component_t > )
				{
					if ( layout.used == layout.width && packedComponents(layout) )
					{
						const auto elementBytes = uint64_t{layout.width} * sizeof(T);

						if ( stride == elementBytes )
						{
							std::memcpy(out, source, count * elementBytes);
						}
						else
						{
							for ( uint64_t element = 0; element < count; ++element )
							{
								std::memcpy(out + element * layout.width, source + element * stride, elementBytes);
							}
						}

						return;
					}
				}

				/* The usual widths get straight-line code when their components follow each other, loops the compiler
				 * unrolls otherwise; the other widths a loop over layout.used. */
				const bool packed = packedComponents(layout);
				const auto convertFixed = [&] <uint32_t used_t> () {
					if ( !packed )
					{
						convertComponents< T, component_t, used_t >(source, stride, count, layout, out);
					}
					else if ( layout.normalized )
					{
						convertPackedComponents< T, component_t, used_t, true >(source, stride, count, layout.width, out);
					}
					else
					{
						convertPackedComponents< T, component_t, used_t, false >(source, stride, count, layout.width, out);
					}
				};

				[&] <uint32_t... widths_t> (std::integer_sequence< uint32_t, widths_t... >) {
					const bool fixed = ((layout.used == widths_t && (convertFixed.template operator()< widths_t >(), true)) || ...);

					if ( !fixed )
					{
						convertComponents< T, component_t, 0 >(source, stride, count, layout, out);
					}
				}(std::integer_sequence< uint32_t, 1, 2, 3, 4 >{});
			});
		}

		/** @brief The values per element handed to a caller wanting that many components. */
		[[nodiscard]]
		uint32_t
		runWidth (uint32_t componentsWanted) noexcept
		{
			return std::clamp< uint32_t >(componentsWanted, 1, 16);
		}

		/** @brief Where the components a caller wants lie in each element of an accessor. */
		[[nodiscard]]
		ElementLayout
		layoutOf (const Accessor & accessor, uint32_t componentsWanted) noexcept
		{
			const auto rows = matrixRows(accessor.type);
			const uint64_t columnStride = columnBytes(accessor.componentType, accessor.type);
			const auto size = componentSize(accessor.componentType);

			ElementLayout layout;
			layout.componentType = accessor.componentType;
			layout.normalized = accessor.normalized;
			layout.width = runWidth(componentsWanted);
			layout.used = std::min< uint32_t >(std::min< uint32_t >(componentCount(accessor.type), componentsWanted), 16);

			for ( uint32_t component = 0; component < layout.used; ++component )
			{
				layout.offsets[component] = static_cast< uint32_t >(rows == 0 ? component * size : (component / rows) * columnStride + (component % rows) * size);
			}

			return layout;
		}

		/** @brief The most elements of one run. */
		constexpr uint64_t RunElements{1024};

		[[nodiscard]]
		uint64_t
		sparseIndexAt (ByteSpan indices, uint32_t componentType, uint64_t position) noexcept
		{
			const auto size = componentSize(componentType);

			return componentAsUnsigned(indices.data() + position * size, componentType);
		}
	}

	template< typename T >
	bool
	readAccessorRuns (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, const std::function< void (uint64_t, uint64_t, const T *) > & run)
	{
		if ( accessorIndex >= document.accessors.size() )
		{
			return false;
		}

		const auto & accessor = document.accessors[accessorIndex];
		const uint64_t elementBytes = elementSize(accessor.componentType, accessor.type);
		const auto layout = layoutOf(accessor, componentsWanted);
		ByteSpan base;
		uint64_t stride = elementBytes;

		if ( accessor.bufferView )
		{
			base = cache.view(document, *accessor.bufferView);
			stride = document.bufferViews[*accessor.bufferView].byteStride.value_or(elementBytes);
		}

		ByteSpan sparseIndices;
		ByteSpan sparseValues;
		uint64_t sparseCount = 0;

		if ( accessor.sparse && accessor.sparse->count != 0 )
		{
			sparseCount = accessor.sparse->count;
			sparseIndices = cache.view(document, accessor.sparse->indicesBufferView).subspan(accessor.sparse->indicesByteOffset);
			sparseValues = cache.view(document, accessor.sparse->valuesBufferView).subspan(accessor.sparse->valuesByteOffset);
		}

		std::vector< T > values(std::min(accessor.count, RunElements) * layout.width);
		uint64_t nextSparse = 0;

		for ( uint64_t first = 0; first < accessor.count; first += RunElements )
		{
			const auto count = std::min(RunElements, accessor.count - first);

			/* Components the accessor lacks, elements without bytes, read as 0 (a dense run of every component overwrites them all). */
			if ( sparseCount != 0 || base.data() == nullptr || layout.used != layout.width )
			{
				std::fill_n(values.begin(), count * layout.width, T{0});
			}

			if ( sparseCount == 0 )
			{
				/* Step: a dense run converts in one pass; without a buffer view it reads as zeros. */
				if ( base.data() != nullptr )
				{
					convertElements(base.data() + accessor.byteOffset + first * stride, stride, count, layout, values.data());
				}
			}
			else
			{
				/* Step: a sparse accessor takes each substituted element from its values, in index order. */
				for ( uint64_t element = 0; element < count; ++element )
				{
					const auto index = first + element;
					const std::byte * source = nullptr;

					if ( nextSparse < sparseCount )
					{
						const auto target = sparseIndexAt(sparseIndices, accessor.sparse->indicesComponentType, nextSparse);

						if ( target < index )
						{
							TraceError{TracerTag} << "The sparse indices of the accessor #" << accessorIndex << " are not strictly increasing !";

							return false;
						}

						if ( target == index )
						{
							source = sparseValues.data() + nextSparse * elementBytes;
							++nextSparse;
						}
					}

					if ( source == nullptr && base.data() != nullptr )
					{
						source = base.data() + accessor.byteOffset + index * stride;
					}

					if ( source != nullptr )
					{
						convertElements(source, stride, 1, layout, values.data() + element * layout.width);
					}
				}
			}

			run(first, count, values.data());
		}

		if ( nextSparse < sparseCount )
		{
			TraceError{TracerTag} << "The sparse indices of the accessor #" << accessorIndex << " reach past its " << accessor.count << " elements !";

			return false;
		}

		return true;
	}

	template< typename T >
	bool
	readAccessor (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, const std::function< void (uint64_t, const T *) > & element)
	{
		const auto width = runWidth(componentsWanted);
		std::array< T, 16 > padded{};

		return readAccessorRuns< T >(document, cache, accessorIndex, componentsWanted, [&] (uint64_t first, uint64_t count, const T * values) {
			for ( uint64_t index = 0; index < count; ++index )
			{
				std::copy_n(values + index * width, width, padded.begin());
				element(first + index, padded.data());
			}
		});
	}

	bool
	isDenseAccessor (const Document & document, uint64_t accessorIndex) noexcept
	{
		if ( accessorIndex >= document.accessors.size() )
		{
			return false;
		}

		const auto & accessor = document.accessors[accessorIndex];

		return accessor.bufferView.has_value() && (!accessor.sparse || accessor.sparse->count == 0);
	}

	template< typename T >
	bool
	readDenseAccessorRange (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, uint64_t first, uint64_t count, T * out)
	{
		if ( !isDenseAccessor(document, accessorIndex) )
		{
			return false;
		}

		const auto & accessor = document.accessors[accessorIndex];

		if ( first > accessor.count || count > accessor.count - first )
		{
			return false;
		}

		const auto layout = layoutOf(accessor, componentsWanted);
		const auto base = cache.view(document, *accessor.bufferView);
		const auto stride = document.bufferViews[*accessor.bufferView].byteStride.value_or(elementSize(accessor.componentType, accessor.type));

		if ( base.data() == nullptr || layout.used != layout.width )
		{
			std::fill_n(out, count * layout.width, T{0});
		}

		if ( base.data() != nullptr && count != 0 )
		{
			convertElements(base.data() + accessor.byteOffset + first * stride, stride, count, layout, out);
		}

		return true;
	}

	DenseElements
	denseElements (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex)
	{
		if ( !isDenseAccessor(document, accessorIndex) )
		{
			return {};
		}

		const auto & accessor = document.accessors[accessorIndex];
		const auto base = cache.view(document, *accessor.bufferView);

		if ( base.data() == nullptr )
		{
			return {};
		}

		return {base.data() + accessor.byteOffset, document.bufferViews[*accessor.bufferView].byteStride.value_or(elementSize(accessor.componentType, accessor.type))};
	}

	template bool readDenseAccessorRange< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, uint64_t, uint64_t, float *);
	template bool readDenseAccessorRange< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, uint64_t, uint64_t, uint32_t *);
	template bool readAccessorRuns< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, uint64_t, const float *) > &);
	template bool readAccessorRuns< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, uint64_t, const uint32_t *) > &);
	template bool readAccessor< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const float *) > &);
	template bool readAccessor< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const uint32_t *) > &);
}
