#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/UninitializedAllocator.hpp"

/**
 * @brief The parsed glTF 2.0 document: plain records with the file's own numbering. Every index is as the file wrote
 * it; GLTF::parse() has checked references and extents before anything else reads them.
 */
namespace Ovl::Scenes::Loaders::GLTF
{
	/** @brief The component types of the glTF set, by their GL codes. */
	enum class ComponentType : uint32_t
	{
		Byte = 5120,
		UnsignedByte = 5121,
		Short = 5122,
		UnsignedShort = 5123,
		UnsignedInt = 5125,
		Float = 5126
	};

	enum class ElementType : uint8_t
	{
		Scalar,
		Vec2,
		Vec3,
		Vec4,
		Mat2,
		Mat3,
		Mat4
	};

	/** @brief The byte size of one component; 0 for a code outside the glTF set. */
	[[nodiscard]]
	constexpr uint32_t
	componentSize (uint32_t componentType) noexcept
	{
		switch ( componentType )
		{
			case 5120 :
			case 5121 :
				return 1;

			case 5122 :
			case 5123 :
				return 2;

			case 5125 :
			case 5126 :
				return 4;

			default :
				return 0;
		}
	}

	/** @brief Components of one element (16 for MAT4). */
	[[nodiscard]]
	constexpr uint32_t
	componentCount (ElementType type) noexcept
	{
		constexpr std::array< uint32_t, 7 > Counts{1, 2, 3, 4, 4, 9, 16};

		return Counts[static_cast< size_t >(type)];
	}

	/** @brief Rows of a matrix type, 0 for the others. */
	[[nodiscard]]
	constexpr uint32_t
	matrixRows (ElementType type) noexcept
	{
		switch ( type )
		{
			case ElementType::Mat2 :
				return 2;

			case ElementType::Mat3 :
				return 3;

			case ElementType::Mat4 :
				return 4;

			default :
				return 0;
		}
	}

	/** @brief The bytes one column of an element takes: matrix columns are padded to a multiple of 4 bytes. */
	[[nodiscard]]
	constexpr uint32_t
	columnBytes (uint32_t componentType, ElementType type) noexcept
	{
		const auto rows = matrixRows(type);

		if ( rows == 0 )
		{
			return componentSize(componentType) * componentCount(type);
		}

		return (rows * componentSize(componentType) + 3U) & ~3U;
	}

	/** @brief The byte size of one element as glTF lays it out (0 for an unknown component type). */
	[[nodiscard]]
	constexpr uint32_t
	elementSize (uint32_t componentType, ElementType type) noexcept
	{
		const auto rows = matrixRows(type);

		return rows == 0 ? columnBytes(componentType, type) : columnBytes(componentType, type) * rows;
	}

	/** @brief Bytes sized without being zeroed first, for storage that is filled whole at once (a read, a decoder). */
	using UninitializedBytes = std::vector< std::byte, Base::UninitializedAllocator< std::byte > >;

	struct Buffer
	{
		uint64_t byteLength{0};
		/** @brief The URI as the file wrote it (empty for the GLB chunk or a buffer without data). */
		std::string uri;
		bool hasURI{false};
		/** @brief Its bytes once loaded: the GLB chunk, a data URI or the confined file's declared range (empty when read in place). */
		std::vector< std::byte > bytes;
		/** @brief Where its bytes start in the document's container, when the GLB chunk is read in place there. */
		std::optional< uint64_t > containerOffset;
		/**
		 * @brief A large data URI where the file's text holds it, while parse() runs (then empty): uri keeps its header
		 * alone, and the bytes are decoded from here, in place when the document holds the text.
		 */
		std::string_view liftedURI;
		bool loaded{false};
	};

	enum class MeshoptMode : uint8_t
	{
		Attributes,
		Triangles,
		Indices
	};

	enum class MeshoptFilter : uint8_t
	{
		None,
		Octahedral,
		Quaternion,
		Exponential,
		Color
	};

	/** @brief A buffer view's EXT_meshopt_compression or KHR_meshopt_compression source. */
	struct MeshoptCompression
	{
		uint64_t buffer{0};
		uint64_t byteOffset{0};
		uint64_t byteLength{0};
		uint64_t byteStride{0};
		uint64_t count{0};
		MeshoptMode mode{MeshoptMode::Attributes};
		MeshoptFilter filter{MeshoptFilter::None};
		/** @brief True for KHR_meshopt_compression, whose vertex codec may be of version 1. */
		bool khr{false};
	};

	struct BufferView
	{
		uint64_t buffer{0};
		uint64_t byteOffset{0};
		uint64_t byteLength{0};
		std::optional< uint64_t > byteStride;
		std::optional< MeshoptCompression > meshopt;
	};

	struct SparseData
	{
		uint64_t count{0};
		uint64_t indicesBufferView{0};
		uint64_t indicesByteOffset{0};
		uint32_t indicesComponentType{0};
		uint64_t valuesBufferView{0};
		uint64_t valuesByteOffset{0};
	};

	struct Accessor
	{
		std::optional< uint64_t > bufferView;
		uint64_t byteOffset{0};
		uint32_t componentType{0};
		ElementType type{ElementType::Scalar};
		uint64_t count{0};
		bool normalized{false};
		std::optional< SparseData > sparse;
		std::vector< double > min;
		std::vector< double > max;
	};

	/** @brief A primitive's KHR_draco_mesh_compression data: the bitstream's view and the attributes' unique ids. */
	struct DracoCompression
	{
		uint64_t bufferView{0};
		std::vector< std::pair< std::string, uint32_t > > attributes;
	};

	struct Primitive
	{
		/** @brief Attribute name and accessor index, in the file's order. */
		std::vector< std::pair< std::string, uint64_t > > attributes;
		std::optional< uint64_t > indices;
		std::optional< uint64_t > material;
		uint32_t mode{4};
		std::optional< DracoCompression > draco;

		/** @brief The accessor of an attribute, or nothing. */
		[[nodiscard]]
		std::optional< uint64_t >
		attribute (std::string_view name) const noexcept
		{
			for ( const auto & [attributeName, accessor] : attributes )
			{
				if ( attributeName == name )
				{
					return accessor;
				}
			}

			return std::nullopt;
		}
	};

	struct MeshData
	{
		std::string name;
		std::vector< Primitive > primitives;
	};

	/** @brief A node: its transform always as translation, rotation (x, y, z, w) and scale; a matrix is decomposed. */
	struct Node
	{
		std::string name;
		std::optional< uint64_t > mesh;
		std::optional< uint64_t > skin;
		std::optional< uint64_t > camera;
		std::optional< uint64_t > light;
		std::vector< uint64_t > children;
		std::array< float, 3 > translation{0, 0, 0};
		std::array< float, 4 > rotation{0, 0, 0, 1};
		std::array< float, 3 > scale{1, 1, 1};
	};

	struct SkinData
	{
		std::string name;
		std::optional< uint64_t > inverseBindMatrices;
		std::optional< uint64_t > skeleton;
		std::vector< uint64_t > joints;
	};

	enum class AnimationPath : uint8_t
	{
		Translation,
		Rotation,
		Scale,
		Weights
	};

	enum class Interpolation : uint8_t
	{
		Linear,
		Step,
		CubicSpline
	};

	struct AnimationChannel
	{
		uint64_t sampler{0};
		std::optional< uint64_t > node;
		AnimationPath path{AnimationPath::Translation};
	};

	struct AnimationSampler
	{
		uint64_t input{0};
		uint64_t output{0};
		Interpolation interpolation{Interpolation::Linear};
	};

	struct Animation
	{
		std::string name;
		std::vector< AnimationChannel > channels;
		std::vector< AnimationSampler > samplers;
	};

	struct Camera
	{
		std::string name;
		bool orthographic{false};
		/* Perspective. */
		double yfov{0};
		std::optional< double > aspectRatio;
		/* Orthographic. */
		double xmag{0};
		double ymag{0};
		/* Both (zfar is required for an orthographic camera). */
		double znear{0};
		std::optional< double > zfar;
	};

	enum class LightKind : uint8_t
	{
		Directional,
		Point,
		Spot
	};

	/** @brief A KHR_lights_punctual light. */
	struct Light
	{
		std::string name;
		LightKind type{LightKind::Point};
		std::array< float, 3 > color{1, 1, 1};
		float intensity{1};
		std::optional< float > range;
		std::optional< float > innerConeAngle;
		std::optional< float > outerConeAngle;
	};

	struct Image
	{
		std::string name;
		std::string uri;
		/**
		 * @brief A large data URI where the file's bytes the document holds keep its text: uri then keeps its header
		 * alone ("data:…;base64,"). Empty otherwise.
		 */
		std::string_view liftedURI;
		bool hasURI{false};
		std::optional< uint64_t > bufferView;
		std::string mimeType;
	};

	/** @brief A KHR_texture_transform of a texture reference. */
	struct TextureTransform
	{
		std::array< float, 2 > offset{0, 0};
		std::array< float, 2 > scale{1, 1};
		float rotation{0};
	};

	/**
	 * @brief A texture reference of a material, with the texCoord of its KHR_texture_transform when it sets one.
	 * The index is as written: it may name no texture (readers treat that as no texture).
	 */
	struct TextureReference
	{
		uint64_t index{0};
		uint32_t texCoord{0};
		std::optional< uint32_t > transformTexCoord;
		/** @brief The normal texture's "scale" or the occlusion texture's "strength" (1 when absent). */
		float scale{1};
		std::optional< TextureTransform > transform;

		/** @brief The texture-coordinate set the reference samples. */
		[[nodiscard]] uint32_t effectiveTexCoord () const noexcept { return transformTexCoord.value_or(texCoord); }
	};

	/** @brief The wrap modes of a sampler, by their GL codes (REPEAT 10497, CLAMP_TO_EDGE 33071, MIRRORED_REPEAT 33648). */
	struct Sampler
	{
		static constexpr uint64_t Repeat{10497};
		static constexpr uint64_t ClampToEdge{33071};
		static constexpr uint64_t MirroredRepeat{33648};

		std::string name;
		uint64_t wrapS{Repeat};
		uint64_t wrapT{Repeat};
	};

	/** @brief A texture: its image (or its KHR_texture_basisu or EXT_texture_webp image) and its sampler, as written. */
	struct Texture
	{
		std::string name;
		std::optional< uint64_t > source;
		std::optional< uint64_t > basisuSource;
		std::optional< uint64_t > webpSource;
		std::optional< uint64_t > sampler;
	};

	enum class AlphaMode : uint8_t
	{
		Opaque,
		Mask,
		Blend
	};

	/** @brief A material's factors (glTF defaults when absent), those of the extensions read, and its texture references. */
	struct Material
	{
		std::string name;
		/** @brief Every texture reference, keyed by its place ("pbrMetallicRoughness.baseColorTexture",
		 * "KHR_materials_clearcoat.clearcoatTexture", ...). */
		std::map< std::string, TextureReference, std::less<> > textures;
		std::array< float, 4 > baseColorFactor{1, 1, 1, 1};
		float metallicFactor{1};
		float roughnessFactor{1};
		std::array< float, 3 > emissiveFactor{0, 0, 0};
		AlphaMode alphaMode{AlphaMode::Opaque};
		float alphaCutoff{0.5F};
		bool doubleSided{false};
		/* KHR_materials_emissive_strength. */
		float emissiveStrength{1};
		/* KHR_materials_clearcoat. */
		float clearcoatFactor{0};
		float clearcoatRoughnessFactor{0};
		/* KHR_materials_sheen. */
		std::array< float, 3 > sheenColorFactor{0, 0, 0};
		float sheenRoughnessFactor{0};
		/* KHR_materials_transmission. */
		float transmissionFactor{0};
		/* KHR_materials_iridescence. */
		float iridescenceFactor{0};
		float iridescenceIor{1.3F};
		float iridescenceThicknessMinimum{100};
		float iridescenceThicknessMaximum{400};
		/* KHR_materials_anisotropy (rotation in radians). */
		float anisotropyStrength{0};
		float anisotropyRotation{0};
		/* KHR_materials_specular. */
		float specularFactor{1};
		std::array< float, 3 > specularColorFactor{1, 1, 1};
		/* KHR_materials_ior. */
		float ior{1.5F};
		/* KHR_materials_volume. */
		float thicknessFactor{0};
		float attenuationDistance{std::numeric_limits< float >::infinity()};
		std::array< float, 3 > attenuationColor{1, 1, 1};

		/** @brief The reference at a place, or null. */
		[[nodiscard]]
		const TextureReference *
		texture (std::string_view place) const noexcept
		{
			const auto found = textures.find(place);

			return found != textures.end() ? &found->second : nullptr;
		}
	};

	struct Scene
	{
		std::string name;
		std::vector< uint64_t > nodes;
	};

	struct Document
	{
		std::vector< std::string > extensionsUsed;
		std::vector< std::string > extensionsRequired;
		std::optional< uint64_t > defaultScene;
		std::vector< Buffer > buffers;
		std::vector< BufferView > bufferViews;
		std::vector< Accessor > accessors;
		std::vector< MeshData > meshes;
		std::vector< Node > nodes;
		std::vector< SkinData > skins;
		std::vector< Animation > animations;
		std::vector< Camera > cameras;
		std::vector< Light > lights;
		std::vector< Image > images;
		std::vector< Sampler > samplers;
		std::vector< Texture > textures;
		std::vector< Material > materials;
		std::vector< Scene > scenes;
		/** @brief In a GLB file, the byte offset of the BIN chunk's data (after its chunk header) in the file. */
		std::optional< uint64_t > binaryChunkOffset;
		/** @brief The file's bytes when parse() was handed them: a GLB's BIN chunk and large data URIs are read in place. */
		std::vector< std::byte > container;
		/** @brief As container, when the bytes came from readModelFile() (container is then empty). */
		UninitializedBytes readContainer;

		/** @brief The file's bytes the document holds, in container or readContainer; empty when it holds none. */
		[[nodiscard]]
		std::span< const std::byte >
		containerBytes () const noexcept
		{
			return container.empty() ? std::span< const std::byte >{readContainer} : std::span< const std::byte >{container};
		}

		/** @brief The bytes of a buffer, its own or in place in the container; empty for an index out of range. */
		[[nodiscard]]
		std::span< const std::byte >
		bufferBytes (uint64_t index) const noexcept
		{
			if ( index >= buffers.size() )
			{
				return {};
			}

			const auto & buffer = buffers[index];

			if ( buffer.containerOffset )
			{
				return this->containerBytes().subspan(*buffer.containerOffset, buffer.byteLength);
			}

			return buffer.bytes;
		}
	};
}
