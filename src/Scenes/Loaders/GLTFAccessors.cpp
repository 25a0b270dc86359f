#include "GLTFParser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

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

		/** @brief One component as a float, normalised integers mapped to [0, 1] or [-1, 1]. */
		[[nodiscard]]
		float
		componentAsFloat (const std::byte * source, uint32_t componentType, bool normalized) noexcept
		{
			switch ( static_cast< ComponentType >(componentType) )
			{
				case ComponentType::Byte :
				{
					const auto value = static_cast< float >(load< int8_t >(source));
					return normalized ? std::max(value / 127.0F, -1.0F) : value;
				}

				case ComponentType::UnsignedByte :
				{
					const auto value = static_cast< float >(load< uint8_t >(source));
					return normalized ? value / 255.0F : value;
				}

				case ComponentType::Short :
				{
					const auto value = static_cast< float >(load< int16_t >(source));
					return normalized ? std::max(value / 32767.0F, -1.0F) : value;
				}

				case ComponentType::UnsignedShort :
				{
					const auto value = static_cast< float >(load< uint16_t >(source));
					return normalized ? value / 65535.0F : value;
				}

				case ComponentType::UnsignedInt :
				{
					const auto value = load< uint32_t >(source);
					return normalized ? static_cast< float >(static_cast< double >(value) / 4294967295.0) : static_cast< float >(value);
				}

				case ComponentType::Float :
					return load< float >(source);
			}

			return 0.0F;
		}

		/** @brief One component as an unsigned integer: negative and non-finite values become 0, larger ones saturate. */
		[[nodiscard]]
		uint32_t
		componentAsUnsigned (const std::byte * source, uint32_t componentType) noexcept
		{
			switch ( static_cast< ComponentType >(componentType) )
			{
				case ComponentType::Byte :
					return static_cast< uint32_t >(std::max< int8_t >(load< int8_t >(source), 0));

				case ComponentType::UnsignedByte :
					return load< uint8_t >(source);

				case ComponentType::Short :
					return static_cast< uint32_t >(std::max< int16_t >(load< int16_t >(source), 0));

				case ComponentType::UnsignedShort :
					return load< uint16_t >(source);

				case ComponentType::UnsignedInt :
					return load< uint32_t >(source);

				case ComponentType::Float :
				{
					const auto value = load< float >(source);

					if ( !std::isfinite(value) || value <= 0.0F )
					{
						return 0;
					}

					return value >= 4294967295.0F ? 0xFFFFFFFFU : static_cast< uint32_t >(value);
				}
			}

			return 0;
		}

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
	readAccessor (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, const std::function< void (uint64_t, const T *) > & element)
	{
		if ( accessorIndex >= document.accessors.size() )
		{
			return false;
		}

		const auto & accessor = document.accessors[accessorIndex];
		const auto components = componentCount(accessor.type);
		const auto rows = matrixRows(accessor.type);
		const uint64_t elementBytes = elementSize(accessor.componentType, accessor.type);
		const uint64_t columnStride = columnBytes(accessor.componentType, accessor.type);
		const auto size = componentSize(accessor.componentType);
		const auto used = std::min< uint32_t >(std::min< uint32_t >(components, componentsWanted), 16);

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

		std::array< T, 16 > values{};
		uint64_t nextSparse = 0;

		for ( uint64_t index = 0; index < accessor.count; ++index )
		{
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

			values.fill(T{0});

			if ( source != nullptr )
			{
				for ( uint32_t component = 0; component < used; ++component )
				{
					/* Matrices pad each column to 4 bytes. */
					const auto offset = rows == 0 ? component * size : (component / rows) * columnStride + (component % rows) * size;

					if constexpr ( std::is_same_v< T, float > )
					{
						values[component] = componentAsFloat(source + offset, accessor.componentType, accessor.normalized);
					}
					else
					{
						values[component] = componentAsUnsigned(source + offset, accessor.componentType);
					}
				}
			}

			element(index, values.data());
		}

		if ( nextSparse < sparseCount )
		{
			TraceError{TracerTag} << "The sparse indices of the accessor #" << accessorIndex << " reach past its " << accessor.count << " elements !";

			return false;
		}

		return true;
	}

	template bool readAccessor< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const float *) > &);
	template bool readAccessor< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const uint32_t *) > &);
}
