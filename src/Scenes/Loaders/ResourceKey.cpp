/*
 * Builds the names under which imported resources are registered, and a content key for
 * recognising shapes with the same geometry. fileResourcePrefix() gives a prefix that
 * buildResourceKey() can extend with a kind, a name and an index. The shape key is computed apart
 * from them: WordHash folds the shape's words in order, then mixes the result once at the end.
 */
#include "ResourceKey.hpp"

#include <bit>

namespace Ovl::Scenes::Loaders
{
	std::string
	fileResourcePrefix (std::string_view format, const std::filesystem::path & file)
	{
		auto stem = file;
		// Only the last extension goes: "models/../robot.v2.fbx" with the format "FBX" gives
		// "FBX:robot.v2/".
		stem.replace_extension();

		return std::string{format} + ":" + stem.lexically_normal().string() + "/";
	}

	std::string
	buildResourceKey (const std::string & prefix, std::string_view kind, std::string_view name, size_t index)
	{
		std::string key;
		// 21 covers the dash and the 20 digits of the largest 64-bit index, so the appends below
		// need no reallocation.
		key.reserve(prefix.size() + kind.size() + name.size() + 21);
		key.append(prefix).append(kind);

		if ( !name.empty() )
		{
			key.append(name).push_back('-');
		}

		key.append(std::to_string(index));

		return key;
	}

	namespace
	{
		/** @brief FNV-1a over 64-bit words. */
		class WordHash final
		{
			public:

				void
				feed (uint64_t word) noexcept
				{
					m_hash = (m_hash ^ word) * 0x100000001b3ULL;
				}

				void
				feedPair (uint32_t high, uint32_t low) noexcept
				{
					this->feed((static_cast< uint64_t >(high) << 32) | low);
				}

				/** @brief The SplitMix64 finaliser. */
				[[nodiscard]]
				uint64_t
				finish () const noexcept
				{
					auto hash = m_hash;
					// A product carries only towards higher bits, so the right shifts are what
					// bring the high bits back down into the low ones.
					hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
					hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;

					return hash ^ (hash >> 31);
				}

			private:

				uint64_t m_hash{0xcbf29ce484222325ULL};
		};

		[[nodiscard]]
		uint32_t
		bits (float value) noexcept
		{
			// The exact bit pattern is hashed, so 0.0F and -0.0F count as different values.
			return std::bit_cast< uint32_t >(value);
		}
	}

	GeometryDeduplicator::Key
	GeometryDeduplicator::key (const Base::VertexFactory::Shape< float, uint32_t > & shape, uint32_t flags) noexcept
	{
		WordHash hash;
		const auto & vertices = shape.vertices();

		/* Eleven words per vertex, fed in pairs; the last word of a vertex pairs with the next one's first. */
		for ( size_t index = 0; index < vertices.size(); ++index )
		{
			const auto & vertex = vertices[index];
			hash.feedPair(bits(vertex.position[0]), bits(vertex.position[1]));
			hash.feedPair(bits(vertex.position[2]), bits(vertex.normal[0]));
			hash.feedPair(bits(vertex.normal[1]), bits(vertex.normal[2]));
			hash.feedPair(bits(vertex.textureCoordinates[0]), bits(vertex.textureCoordinates[1]));
			hash.feedPair(bits(vertex.textureCoordinates[2]), bits(vertex.secondaryTextureCoordinates[0]));

			if ( index + 1 < vertices.size() )
			{
				// The next vertex's first word is fed here and again in its own first pair, so a
				// vertex takes six feeds: three vertices take eighteen.
				hash.feedPair(bits(vertex.secondaryTextureCoordinates[1]), bits(vertices[index + 1].position[0]));
			}
			else
			{
				hash.feed(bits(vertex.secondaryTextureCoordinates[1]));
			}
		}

		for ( const auto & color : shape.vertexColors() )
		{
			hash.feedPair(bits(color[0]), bits(color[1]));
			hash.feedPair(bits(color[2]), bits(color[3]));
		}

		for ( const auto & triangle : shape.triangles() )
		{
			hash.feedPair(triangle.vertexIndices[0], triangle.vertexIndices[1]);
			hash.feed(triangle.vertexIndices[2]);
		}

		for ( const auto & [firstTriangle, triangleCount] : shape.groups() )
		{
			hash.feedPair(firstTriangle, triangleCount);
		}

		return {hash.finish(), vertices.size(), shape.triangles().size(), flags};
	}
}
