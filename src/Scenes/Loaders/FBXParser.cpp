/*
 * Turns an FBX file into a SourceScene: the bytes are checked first, assimp then parses them in a
 * child process or in this one, and the resulting scene is copied out with its axes and unit
 * converted. readScene() drives that path, and the nodes must come first because bones and
 * animation channels find their node by name in the list they fill. readEmbeddedContent() takes
 * the same path for one texture and relies on collectTextures() numbering textures the same way on
 * each run. The aiScene belongs to an Imported value, so whatever outlives the import is copied
 * out of it. evaluateTransform() needs no assimp data: it samples the sorted key lists left by
 * collectStacks().
 */
#include "FBXParser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>
#include <unordered_map>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <span>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Base/IO.hpp"
#include "PlatformSpecific/Process.hpp"
#include "Scenes/Loaders/FBXImportWire.hpp"
#include "Tracer.hpp"

/* The adapter: assimp's scene of an FBX file into the source scene, converted to metres, right-handed, Y up. Every
 * index, count and weight read from assimp's scene is checked before use. */

namespace Ovl::Scenes::Loaders::FBX
{
	namespace
	{
		/** @brief A metadata number of any numeric type, or nothing. */
		[[nodiscard]]
		std::optional< double >
		metadataNumber (const aiScene & scene, const char * key)
		{
			// Returns at the first entry that has this key and a value, so a later duplicate is
			// not looked at. A matching entry of a type outside the switch, such as a string,
			// counts as absent, and the caller's default then applies.
			if ( scene.mMetaData == nullptr )
			{
				return std::nullopt;
			}

			const auto * data = scene.mMetaData;

			for ( unsigned index = 0; index < data->mNumProperties; ++index )
			{
				if ( data->mKeys[index] != aiString{key} || data->mValues[index].mData == nullptr )
				{
					continue;
				}

				const auto * value = data->mValues[index].mData;

				switch ( data->mValues[index].mType )
				{
					case AI_BOOL : return *static_cast< const bool * >(value) ? 1.0 : 0.0;
					case AI_INT32 : return static_cast< double >(*static_cast< const int32_t * >(value));
					case AI_UINT64 : return static_cast< double >(*static_cast< const uint64_t * >(value));
					case AI_FLOAT : return static_cast< double >(*static_cast< const float * >(value));
					case AI_DOUBLE : return *static_cast< const double * >(value);
					default : return std::nullopt;
				}
			}

			return std::nullopt;
		}

		/**
		 * @brief The change of basis from the file's axes and unit to metres, right-handed, Y up: rows = the file's
		 * right, up and front axes (with their signs), times the unit in metres. A signed permutation times a scale.
		 */
		struct Conversion
		{
			// assimp's default 3x3 matrix is the identity, so inconsistent axis settings leave the
			// file's axes unchanged.
			aiMatrix3x3 rotation;
			// Metres per file unit. The default stands for centimetres and remains when the file's
			// unit is missing, zero, negative or not finite.
			double metres{0.01};
			// True when the axes change handedness. MeshMerger then reverses the corners of each
			// face so that its front side stays the front.
			bool mirrored{false};

			// Reads the axes and the unit from the scene's metadata, taking X right, Y up, Z front
			// and a unit of 1 for what is missing. Example for a Z-up file: right = 0, up = 2,
			// front = 1 with sign -1 give the rows (1,0,0), (0,0,1), (0,-1,0). The determinant is
			// 1, so nothing is mirrored, and the point (1,2,3) becomes (1,3,-2) before the unit is
			// applied.
			[[nodiscard]]
			static Conversion
			of (const aiScene & scene)
			{
				Conversion conversion;
				const auto axis = [&scene] (const char * key, const char * signKey, int fallback) {
					const auto index = metadataNumber(scene, key).value_or(fallback);
					const auto sign = metadataNumber(scene, signKey).value_or(1.0);

					return std::pair< int, float >{static_cast< int >(index), sign < 0.0 ? -1.0F : 1.0F};
				};
				const auto [right, rightSign] = axis("CoordAxis", "CoordAxisSign", 0);
				const auto [up, upSign] = axis("UpAxis", "UpAxisSign", 1);
				const auto [front, frontSign] = axis("FrontAxis", "FrontAxisSign", 2);

				// The three axes must be 0, 1 and 2 in some order. A repeated axis would make the
				// matrix singular, and its transpose would no longer be its inverse, which
				// orientation() and matrix() depend on.
				if ( right >= 0 && right < 3 && up >= 0 && up < 3 && front >= 0 && front < 3 && right != up && up != front && right != front )
				{
					// The identity has to be cleared first: only one cell per row is written
					// below, and the old ones on the diagonal would otherwise remain.
					conversion.rotation = aiMatrix3x3{0, 0, 0, 0, 0, 0, 0, 0, 0};
					conversion.rotation[0][right] = rightSign;
					conversion.rotation[1][up] = upSign;
					conversion.rotation[2][front] = frontSign;
				}
				else
				{
					TraceWarning{TracerTag} << "The axis settings of the file are inconsistent, kept as they are.";
				}

				const auto unit = metadataNumber(scene, "UnitScaleFactor").value_or(1.0);

				if ( std::isfinite(unit) && unit > 0.0 )
				{
					// The unit is counted in centimetres: 1 gives 0.01, 2.54 gives 0.0254 and 100
					// gives 1 metre.
					conversion.metres = unit * 0.01;
				}

				// A signed permutation has a determinant of 1 or -1, so the sign alone tells
				// whether handedness changes. This must follow the filling of the rotation.
				conversion.mirrored = conversion.rotation.Determinant() < 0.0F;

				return conversion;
			}

			// For points and translation keys: the axes change and the unit applies.
			[[nodiscard]]
			aiVector3D
			position (const aiVector3D & value) const noexcept
			{
				return (rotation * value) * static_cast< ai_real >(metres);
			}

			// For normals: no unit, so a vector keeps its length.
			[[nodiscard]]
			aiVector3D
			direction (const aiVector3D & value) const noexcept
			{
				return rotation * value;
			}

			// Computes R · Q · Rᵀ, the same rotation seen in the new axes. The transpose serves as
			// the inverse because R is a signed permutation. With a mirroring R the two negative
			// determinants cancel, so the product is still a pure rotation that a quaternion can
			// hold.
			[[nodiscard]]
			aiQuaternion
			orientation (const aiQuaternion & value) const
			{
				auto transposed = rotation;
				transposed.Transpose();

				return aiQuaternion{rotation * value.GetMatrix() * transposed};
			}

			// Scale factors change place with their axes but must not take the axis signs. With
			// the Z-up rows, (1,2,3) is permuted to (1,3,-2) and returned as (1,3,2).
			[[nodiscard]]
			aiVector3D
			scaling (const aiVector3D & value) const noexcept
			{
				const auto permuted = rotation * value;

				return {std::abs(permuted.x), std::abs(permuted.y), std::abs(permuted.z)};
			}

			/** @brief C · M · C⁻¹. */
			[[nodiscard]]
			aiMatrix4x4
			matrix (const aiMatrix4x4 & value) const
			{
				// The unit scale is uniform, so it cancels between C and C⁻¹ in the upper 3x3 part
				// and remains only in the translation column. That is why the product uses the
				// bare rotation and the unit is multiplied into a4, b4 and c4 afterwards.
				const aiMatrix4x4 forward{rotation};
				auto backward = forward;
				backward.Transpose();
				auto result = forward * value * backward;
				result.a4 *= static_cast< ai_real >(metres);
				result.b4 *= static_cast< ai_real >(metres);
				result.c4 *= static_cast< ai_real >(metres);

				return result;
			}
		};

		[[nodiscard]] Vector3 toVector (const aiVector3D & value) noexcept { return {value.x, value.y, value.z}; }

		// The component order matters: w goes last here, while assimp's own quaternion constructor
		// takes it first.
		[[nodiscard]] Quaternion toQuaternion (const aiQuaternion & value) noexcept { return {value.x, value.y, value.z, value.w}; }

		[[nodiscard]]
		bool
		finite (const aiVector3D & value) noexcept
		{
			return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
		}

		// Splits a local matrix into translation, rotation and scale, the form in which animation
		// keys replace them one by one in evaluateTransform(). The three values are preset, and
		// the rotation is normalised to remove rounding left by the split.
		[[nodiscard]]
		Transform
		decompose (const aiMatrix4x4 & matrix)
		{
			aiVector3D scaling{1, 1, 1};
			aiQuaternion rotation;
			aiVector3D position;
			matrix.Decompose(scaling, rotation, position);

			return {toVector(position), toQuaternion(rotation.Normalize()), toVector(scaling)};
		}

		/** @brief The texture slots a material reads, by the assimp texture types that fill them (first found wins). */
		struct SlotTypes
		{
			// The SourceMaterial member to fill. A pointer to member lets one loop serve all the
			// slots.
			std::optional< uint32_t > SourceMaterial::* slot;
			// Tried in order. A slot with a single source repeats it to fill the array, which
			// costs one more failed lookup at worst.
			std::array< aiTextureType, 2 > types;
		};

		// The order of this table is part of the texture numbering: collectTextures() hands out
		// indices while walking it, and an embedded texture is later fetched by such an index.
		// Both uses have to go through the same table.
		constexpr std::array< SlotTypes, 7 > TextureSlots{{
			{&SourceMaterial::baseColorTexture, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}},
			{&SourceMaterial::roughnessTexture, {aiTextureType_DIFFUSE_ROUGHNESS, aiTextureType_DIFFUSE_ROUGHNESS}},
			{&SourceMaterial::metalnessTexture, {aiTextureType_METALNESS, aiTextureType_METALNESS}},
			{&SourceMaterial::normalTexture, {aiTextureType_NORMAL_CAMERA, aiTextureType_NORMALS}},
			{&SourceMaterial::occlusionTexture, {aiTextureType_AMBIENT_OCCLUSION, aiTextureType_AMBIENT_OCCLUSION}},
			{&SourceMaterial::emissionTexture, {aiTextureType_EMISSION_COLOR, aiTextureType_EMISSIVE}},
			{&SourceMaterial::opacityTexture, {aiTextureType_OPACITY, aiTextureType_OPACITY}}
		}};

		/** @brief The file name of a path written with either separator. */
		[[nodiscard]]
		std::string
		lastComponent (const std::string & path)
		{
			// Only '/' is searched because the caller has already turned every '\\' into '/'.
			// "C:/maps/wood.png" gives "wood.png", and a name without a slash comes back whole.
			const auto slash = path.find_last_of('/');

			return slash == std::string::npos ? path : path.substr(slash + 1);
		}

		/**
		 * @brief The textures the materials name, each path once, in material then slot order, and the slots of each
		 * material. The same numbering serves the import and the re-reading of an embedded texture.
		 */
		void
		collectTextures (const aiScene & scene, std::vector< SourceTexture > & textures, std::vector< SourceMaterial > & materials)
		{
			// Keyed by the path exactly as the material writes it, before separators are changed.
			// Two spellings of one path therefore get two textures.
			std::map< std::string, uint32_t > byPath;
			// Kept parallel to the scene's material list. A null material leaves a default entry,
			// so the indices stored by the meshes stay valid.
			materials.resize(scene.mMaterials != nullptr ? scene.mNumMaterials : 0);

			for ( size_t index = 0; index < materials.size(); ++index )
			{
				const auto * material = scene.mMaterials[index];

				if ( material == nullptr )
				{
					continue;
				}

				for ( const auto & [slot, types] : TextureSlots )
				{
					for ( const auto type : types )
					{
						aiString path;

						// Only the first texture of a type is considered. A missing or empty path
						// moves on to the slot's second type.
						if ( material->GetTextureCount(type) == 0 || material->GetTexture(type, 0, &path) != aiReturn_SUCCESS || path.length == 0 )
						{
							continue;
						}

						std::string key{path.C_Str(), path.length};
						// The candidate index is the current number of textures, which is where
						// the new entry lands if the path is new. For a known path the stored
						// index is kept and nothing is added.
						auto [found, inserted] = byPath.try_emplace(key, static_cast< uint32_t >(textures.size()));

						if ( inserted )
						{
							auto & texture = textures.emplace_back();
							texture.filename = key;
							std::replace(texture.filename.begin(), texture.filename.end(), '\\', '/');

							// In assimp a height of 0 marks a texture held as a compressed file,
							// with mWidth as its size in bytes. A texture stored as raw texels
							// fails this test and is left without content, as an external one is.
							if ( const auto * embedded = scene.GetEmbeddedTexture(key.c_str()); embedded != nullptr && embedded->mHeight == 0 && embedded->pcData != nullptr && embedded->mWidth > 0 )
							{
								const auto * first = reinterpret_cast< const std::byte * >(embedded->pcData);
								// Copied, because the scene that owns the bytes is gone once the
								// import result is destroyed.
								texture.content = std::make_shared< const std::vector< std::byte > >(first, first + embedded->mWidth);

								if ( embedded->mFilename.length > 0 )
								{
									texture.filename = embedded->mFilename.C_Str();
									std::replace(texture.filename.begin(), texture.filename.end(), '\\', '/');
								}
							}

							texture.name = lastComponent(texture.filename);
						}

						materials[index].*slot = found->second;
						// Leaves the loop over the types only, so a base colour map wins over a
						// diffuse one and the next slot is still visited.
						break;
					}
				}
			}
		}

		/** @brief A float property, or nothing. */
		[[nodiscard]]
		std::optional< float >
		floatProperty (const aiMaterial & material, const char * key, unsigned int type = 0, unsigned int index = 0)
		{
			ai_real value{0};

			// A value that is not finite counts as absent, so the callers need no check of their
			// own.
			if ( material.Get(key, type, index, value) == aiReturn_SUCCESS && std::isfinite(value) )
			{
				return static_cast< float >(value);
			}

			return std::nullopt;
		}

		/** @brief A colour property of three or four floats, or nothing. */
		[[nodiscard]]
		std::optional< std::array< float, 4 > >
		colorProperty (const aiMaterial & material, const char * key, unsigned int type = 0, unsigned int index = 0)
		{
			std::array< ai_real, 4 > values{0, 0, 0, 1};
			// In and out: the room offered to assimp, then the number of floats it read. Three
			// floats are accepted with an alpha of 1, and fewer than three are refused.
			unsigned int count = 4;

			if ( aiGetMaterialFloatArray(&material, key, type, index, values.data(), &count) != aiReturn_SUCCESS || count < 3 )
			{
				return std::nullopt;
			}

			if ( !std::all_of(values.begin(), values.end(), [] (ai_real value) { return std::isfinite(value); }) )
			{
				return std::nullopt;
			}

			return std::array< float, 4 >{values[0], values[1], values[2], count >= 4 ? values[3] : 1.0F};
		}

		// Drops the alpha and passes an absent colour through as absent.
		[[nodiscard]]
		std::optional< std::array< float, 3 > >
		rgb (const std::optional< std::array< float, 4 > > & color)
		{
			if ( !color )
			{
				return std::nullopt;
			}

			return std::array< float, 3 >{(*color)[0], (*color)[1], (*color)[2]};
		}

		// An absent property gives an empty string, so the shading model tests in
		// describeMaterialValues() simply fail for it.
		[[nodiscard]]
		std::string
		stringProperty (const aiMaterial & material, const char * key)
		{
			aiString value;

			return material.Get(key, 0, 0, value) == aiReturn_SUCCESS ? std::string{value.C_Str()} : std::string{};
		}

		/**
		 * @brief The values of a material from what assimp exposes: a 3ds Max physical or metal/roughness material
		 * ("$raw.3dsMax|main|…"), a standard surface ("$raw.ShadingModel"), or the classic Lambert/Phong colours.
		 */
		void
		describeMaterialValues (const aiMaterial & material, SourceMaterial & out)
		{
			aiString name;

			if ( material.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS )
			{
				out.name = name.C_Str();
			}

			auto shading = stringProperty(material, "$raw.ShadingModel");
			// The shading model is compared in lower case. The character is taken as unsigned
			// because std::tolower is undefined for negative values.
			std::transform(shading.begin(), shading.end(), shading.begin(), [] (unsigned char character) { return static_cast< char >(std::tolower(character)); });
			const auto maxBaseColor = colorProperty(material, "$raw.3dsMax|main|basecolor");
			const auto maxMetalness = floatProperty(material, "$raw.3dsMax|main|metalness");
			// Both properties are required. A base colour alone does not select this branch, and
			// the material is then tried as a physical one or read as a classic one.
			const bool maxMetalRough = maxBaseColor.has_value() && maxMetalness.has_value();
			const bool maxPhysical = colorProperty(material, "$raw.3dsMax|Parameters|base_color").has_value();
			out.physicallyBased = maxMetalRough || maxPhysical || shading.find("standardsurface") != std::string::npos || shading.find("openpbr") != std::string::npos || shading == "gltf";

			// The order is the priority: metal/roughness, then physical, then the generic keys.
			// Each branch reads only its own family, so a value missing there stays empty instead
			// of being filled from another family.
			if ( maxMetalRough )
			{
				out.baseColor = maxBaseColor;
				out.metalness = maxMetalness;
				out.roughness = floatProperty(material, "$raw.3dsMax|main|roughness");
				out.emissionColor = rgb(colorProperty(material, "$raw.3dsMax|main|emit_color"));
			}
			else if ( maxPhysical )
			{
				out.baseColor = colorProperty(material, "$raw.3dsMax|Parameters|base_color");
				out.metalness = floatProperty(material, "$raw.3dsMax|Parameters|metalness");
				out.roughness = floatProperty(material, "$raw.3dsMax|Parameters|roughness");
				out.emissionColor = rgb(colorProperty(material, "$raw.3dsMax|Parameters|emit_color"));
				out.emissionFactor = floatProperty(material, "$raw.3dsMax|Parameters|emission");
				out.specularFactor = floatProperty(material, "$raw.3dsMax|Parameters|reflectivity");
				out.specularColor = rgb(colorProperty(material, "$raw.3dsMax|Parameters|refl_color"));
			}
			else
			{
				// The AI_MATKEY macros expand to a key, a type and an index, which is why the
				// property helpers take those three arguments.
				out.baseColor = colorProperty(material, AI_MATKEY_BASE_COLOR);

				if ( !out.baseColor )
				{
					out.baseColor = colorProperty(material, AI_MATKEY_COLOR_DIFFUSE);
				}

				out.metalness = floatProperty(material, AI_MATKEY_METALLIC_FACTOR);
				out.roughness = floatProperty(material, AI_MATKEY_ROUGHNESS_FACTOR);
				out.emissionColor = rgb(colorProperty(material, AI_MATKEY_COLOR_EMISSIVE));
				out.emissionFactor = floatProperty(material, "$raw.EmissiveFactor");

				// The specular values are read only for a physically based shading model. A
				// classic Lambert or Phong material leaves them empty.
				if ( out.physicallyBased )
				{
					out.specularFactor = floatProperty(material, AI_MATKEY_SPECULAR_FACTOR);
					out.specularColor = rgb(colorProperty(material, AI_MATKEY_COLOR_SPECULAR));
				}
			}

			/* The classic materials always carry an emission factor (1 unless written). */
			if ( out.emissionColor && !out.emissionFactor )
			{
				out.emissionFactor = 1.0F;
			}

			out.opacity = floatProperty(material, AI_MATKEY_OPACITY);

			int twoSided = 0;
			// The property must be present and non-zero; without it the material is single-sided.
			out.doubleSided = material.Get(AI_MATKEY_TWOSIDED, twoSided) == aiReturn_SUCCESS && twoSided != 0;
		}

		/** @brief The nodes below the root, depth first, with their converted local transforms. */
		void
		collectNodes (const aiNode & node, std::optional< size_t > parent, const Conversion & conversion, std::vector< SourceNode > & nodes, std::vector< const aiNode * > & sources, size_t depth)
		{
			/* assimp's own scenes are trees of bounded depth; a deeper one is cut rather than overflowing the stack. */
			constexpr size_t MaxDepth{1024};

			// The root is called with depth 0 and its children are the first level recorded. A
			// call at depth 1024 still adds its children, so 1025 levels are kept.
			if ( node.mChildren == nullptr || depth > MaxDepth )
			{
				return;
			}

			for ( unsigned index = 0; index < node.mNumChildren; ++index )
			{
				const auto * child = node.mChildren[index];

				if ( child == nullptr )
				{
					continue;
				}

				// Taken before the entry is added, so it is the child's own index, which its
				// children receive as parent. A root with children A and C, where A has a child B,
				// gives A = 0, B = 1 with parent 0, and C = 2. A parent therefore comes before its
				// children in the list.
				const auto position = nodes.size();
				auto & entry = nodes.emplace_back();
				entry.name = child->mName.C_Str();
				// One above the index, so the first node gets 1 and no node gets 0.
				entry.elementId = position + 1;
				entry.parent = parent;
				entry.local = decompose(conversion.matrix(child->mTransformation));
				// Kept in step with the nodes: sources[i] is the assimp node behind nodes[i],
				// which readScene() needs to attach the meshes.
				sources.push_back(child);
				// The recursion must stay last, because it grows the vector and can invalidate the
				// entry reference used above.
				collectNodes(*child, position, conversion, nodes, sources, depth + 1);
			}
		}

		/** @brief Per vertex of an assimp mesh, its weights by skin cluster (checked ids and finite, positive weights). */
		[[nodiscard]]
		std::vector< std::vector< Influence > >
		vertexInfluences (const aiMesh & mesh, const std::vector< uint32_t > & clusterOfBone)
		{
			// One list per vertex, empty for a vertex no bone moves. The weights are stored as
			// read, neither sorted nor normalised.
			std::vector< std::vector< Influence > > influences(mesh.mNumVertices);

			// clusterOfBone runs parallel to the bones of this part and turns a part's bone index
			// into a cluster index of the merged skin.
			for ( unsigned boneIndex = 0; boneIndex < mesh.mNumBones && boneIndex < clusterOfBone.size(); ++boneIndex )
			{
				const auto * bone = mesh.mBones[boneIndex];

				if ( bone == nullptr || bone->mWeights == nullptr )
				{
					continue;
				}

				for ( unsigned weightIndex = 0; weightIndex < bone->mNumWeights; ++weightIndex )
				{
					const auto & weight = bone->mWeights[weightIndex];

					if ( weight.mVertexId >= mesh.mNumVertices || !std::isfinite(weight.mWeight) || weight.mWeight <= 0.0F )
					{
						continue;
					}

					influences[weight.mVertexId].push_back({clusterOfBone[boneIndex], weight.mWeight});
				}
			}

			return influences;
		}

		/** @brief The builder of the merged meshes and their skins. */
		class MeshMerger final
		{
			public:

				MeshMerger (const aiScene & scene, const Conversion & conversion, const std::unordered_map< std::string, size_t > & nodeByName, SourceScene & out) noexcept
					: m_scene{scene}, m_conversion{conversion}, m_nodeByName{nodeByName}, m_out{out}
				{
				}

				/** @brief The merged mesh of a node's assimp meshes (the same list twice gives the same mesh). */
				std::optional< size_t >
				meshOf (const aiNode & node)
				{
					std::vector< unsigned > list;

					for ( unsigned index = 0; node.mMeshes != nullptr && index < node.mNumMeshes; ++index )
					{
						// Unusable mesh indices are left out here, so merge() can dereference each
						// entry of the list without a check.
						if ( node.mMeshes[index] < m_scene.mNumMeshes && m_scene.mMeshes[node.mMeshes[index]] != nullptr )
						{
							list.push_back(node.mMeshes[index]);
						}
					}

					if ( list.empty() )
					{
						return std::nullopt;
					}

					// The ordered list is the key: nodes that both use {2, 5} share one merged
					// mesh, while {5, 2} would build another.
					if ( const auto found = m_merged.find(list); found != m_merged.end() )
					{
						return found->second;
					}

					const auto position = m_out.meshes.size();
					m_merged.emplace(list, position);
					// merge() writes through a reference into m_out.meshes, so it must not add
					// meshes itself: a reallocation would leave that reference dangling.
					this->merge(list, m_out.meshes.emplace_back());

					return position;
				}

			private:

				// Joins the listed assimp meshes into one, each becoming a part with its own
				// material. The first pass decides which attributes the mesh has, the second
				// builds the shared skin clusters, and the third writes the corners. The order
				// matters because the attribute arrays have to match the positions in length
				// across all parts.
				void
				merge (const std::vector< unsigned > & list, SourceMesh & mesh)
				{
					const auto & first = *m_scene.mMeshes[list.front()];
					mesh.name = first.mName.C_Str();
					bool hasUVs = false;
					bool hasNormals = true;
					bool hasBones = false;

					for ( const auto index : list )
					{
						const auto & part = *m_scene.mMeshes[index];
						// One part with texture coordinates is enough, and parts without them are
						// padded with (0,0). Normals are all or nothing: a single part without
						// them leaves the whole mesh without, as there is no neutral value to pad
						// with.
						hasUVs = hasUVs || (part.mTextureCoords[0] != nullptr);
						hasNormals = hasNormals && (part.mNormals != nullptr);
						hasBones = hasBones || (part.mNumBones > 0 && part.mBones != nullptr);
					}

					/* Step: one skin cluster per bone name, in order of first appearance. */
					SourceSkin skin;
					std::unordered_map< std::string, uint32_t > clusterByName;

					for ( const auto index : list )
					{
						const auto & part = *m_scene.mMeshes[index];
						std::vector< uint32_t > clusterOfBone;

						for ( unsigned boneIndex = 0; hasBones && boneIndex < part.mNumBones; ++boneIndex )
						{
							const auto * bone = part.mBones[boneIndex];
							const std::string name = bone != nullptr ? bone->mName.C_Str() : std::string{};
							// Parts share clusters by bone name. With part 0 on {Hip, Knee} and
							// part 1 on {Knee, Foot}, the clusters are Hip = 0, Knee = 1 and Foot
							// = 2, and part 1 maps its bones to {1, 2}. The first part that names
							// a bone sets the matrix of its cluster.
							auto [found, inserted] = clusterByName.try_emplace(name, static_cast< uint32_t >(skin.clusters.size()));

							if ( inserted )
							{
								auto & cluster = skin.clusters.emplace_back();

								// A bone whose name matches no node keeps its cluster, so the
								// indices stay aligned, but boneNode keeps its default.
								if ( const auto node = m_nodeByName.find(name); bone != nullptr && node != m_nodeByName.end() )
								{
									cluster.boneNode = node->second;
								}

								if ( bone != nullptr )
								{
									const auto converted = m_conversion.matrix(bone->mOffsetMatrix);
									/* assimp's rows into our column-major order. */
									cluster.geometryToBone = Matrix4{std::array< float, 16 >{
										converted.a1, converted.b1, converted.c1, converted.d1,
										converted.a2, converted.b2, converted.c2, converted.d2,
										converted.a3, converted.b3, converted.c3, converted.d3,
										converted.a4, converted.b4, converted.c4, converted.d4
									}};
								}
							}

							clusterOfBone.push_back(found->second);
						}

						// An entry is pushed for each part, even an empty one, because the next
						// pass finds them by counting back from the end.
						m_partInfluences.push_back(hasBones ? vertexInfluences(part, clusterOfBone) : std::vector< std::vector< Influence > >{});
					}

					/* Step: the corners of every face, part after part. */
					size_t partSlot = 0;

					for ( const auto index : list )
					{
						const auto & part = *m_scene.mMeshes[index];
						// The member also holds the parts of earlier meshes, so this mesh's
						// entries are the last list.size() ones. After a mesh of two parts, one of
						// three parts sees a size of 5 and starts at 5 - 3 + 0 = 2.
						const auto & influences = m_partInfluences[m_partInfluences.size() - list.size() + partSlot];
						++partSlot;
						auto & target = mesh.parts.emplace_back();
						// Parallel to the parts: an index outside the scene's materials is stored
						// as no material, not skipped.
						mesh.materials.push_back(part.mMaterialIndex < m_scene.mNumMaterials ? std::optional< uint32_t >{part.mMaterialIndex} : std::nullopt);

						for ( unsigned faceIndex = 0; part.mFaces != nullptr && faceIndex < part.mNumFaces; ++faceIndex )
						{
							const auto & face = part.mFaces[faceIndex];
							// Remembered so that dropCorners() can undo a face that turns out bad
							// halfway.
							const auto start = mesh.faceCorners.size();
							bool valid = face.mIndices != nullptr;

							for ( unsigned corner = 0; valid && corner < face.mNumIndices; ++corner )
							{
								// A mirroring conversion turns faces inside out, so their corners
								// are read backwards: 0, 1, 2 becomes 2, 1, 0.
								const auto vertex = face.mIndices[m_conversion.mirrored ? face.mNumIndices - 1 - corner : corner];

								// Tested before anything is pushed for this corner, so a failing
								// corner leaves the arrays equally long.
								if ( vertex >= part.mNumVertices || part.mVertices == nullptr || !finite(part.mVertices[vertex]) )
								{
									valid = false;

									break;
								}

								// Each corner gets a position of its own, with no sharing between
								// faces. Corner and position indices therefore advance together,
								// which dropCorners() relies on.
								mesh.faceCorners.push_back(static_cast< uint32_t >(mesh.positions.size()));
								mesh.positions.push_back(toVector(m_conversion.position(part.mVertices[vertex])));

								if ( hasNormals )
								{
									// The safe variant leaves a zero normal as it is, where a
									// plain normalisation would divide by zero.
									mesh.normals.push_back(toVector(m_conversion.direction(part.mNormals[vertex]).NormalizeSafe()));
								}

								if ( hasUVs )
								{
									const auto * uvs = part.mTextureCoords[0];
									mesh.uvs.push_back(uvs != nullptr ? std::array< float, 2 >{uvs[vertex].x, uvs[vertex].y} : std::array< float, 2 >{0.0F, 0.0F});
								}

								if ( hasBones )
								{
									// The lists are per assimp vertex, so they are copied to each
									// corner that uses the vertex.
									mesh.influences.push_back(vertex < influences.size() ? influences[vertex] : std::vector< Influence >{});
								}
							}

							if ( !valid )
							{
								/* A face naming a vertex the mesh does not have is dropped whole. */
								this->dropCorners(mesh, start, hasNormals, hasUVs, hasBones);
								++m_droppedFaces;

								continue;
							}

							target.faces.push_back(static_cast< uint32_t >(mesh.faceCount()));
							// The end of this face's corners, which is also the start of the next.
							// A dropped face never gets here, so it leaves no gap in the
							// numbering.
							mesh.faceOffsets.push_back(static_cast< uint32_t >(mesh.faceCorners.size()));
						}
					}

					if ( m_droppedFaces > 0 )
					{
						TraceWarning{TracerTag} << "Mesh '" << mesh.name << "': " << m_droppedFaces << " face(s) named missing or non-finite vertices and were dropped.";
						// Reset so that the next merged mesh reports only its own faces.
						m_droppedFaces = 0;
					}

					// One skin per merged mesh. The index is taken from the size of the list just
					// before the skin is appended.
					if ( hasBones && !skin.clusters.empty() )
					{
						skin.name = mesh.name;
						mesh.skin = static_cast< uint32_t >(m_out.skins.size());
						m_out.skins.push_back(std::move(skin));
					}
				}

				// Takes back the corners of a rejected face from all the arrays at once, so they
				// stay parallel. The flags must be those used while filling: resizing an unused
				// array would fill it with default values.
				static void
				dropCorners (SourceMesh & mesh, size_t start, bool hasNormals, bool hasUVs, bool hasBones)
				{
					// The first corner of the face names the first position to remove. If a
					// triangle starts at corner 6 and fails on its third corner, corners 6 and 7
					// exist, faceCorners[6] is 6, and all arrays return to 6 entries. If the first
					// corner failed, nothing was added and the current size is kept.
					const auto kept = mesh.faceCorners.size() > start ? mesh.faceCorners[start] : mesh.positions.size();
					mesh.faceCorners.resize(start);
					mesh.positions.resize(kept);

					if ( hasNormals )
					{
						mesh.normals.resize(kept);
					}

					if ( hasUVs )
					{
						mesh.uvs.resize(kept);
					}

					if ( hasBones )
					{
						mesh.influences.resize(kept);
					}
				}

				// The four references are borrowed: the scene, the conversion, the name table and
				// the output must outlive the merger.
				const aiScene & m_scene;
				const Conversion & m_conversion;
				const std::unordered_map< std::string, size_t > & m_nodeByName;
				SourceScene & m_out;
				// From the list of assimp mesh indices to the position in m_out.meshes.
				std::map< std::vector< unsigned >, size_t > m_merged;
				// By part, then by vertex. It grows over the merger's whole life, so it is
				// addressed from its end.
				std::vector< std::vector< std::vector< Influence > > > m_partInfluences;
				size_t m_droppedFaces{0};
		};

		/** @brief The stacks: times in seconds, values converted; channels of unknown nodes and non-finite keys skipped. */
		void
		collectStacks (const aiScene & scene, const Conversion & conversion, const std::unordered_map< std::string, size_t > & nodeByName, SourceScene & out)
		{
			// Each non-null animation gives a stack, even if none of its channels can be used.
			for ( unsigned index = 0; scene.mAnimations != nullptr && index < scene.mNumAnimations; ++index )
			{
				const auto * animation = scene.mAnimations[index];

				if ( animation == nullptr )
				{
					continue;
				}

				auto & stack = out.stacks.emplace_back();
				stack.name = animation->mName.C_Str();

				/* assimp names FBX stacks "AnimStack::Name". */
				if ( constexpr std::string_view Prefix{"AnimStack::"}; stack.name.starts_with(Prefix) )
				{
					stack.name.erase(0, Prefix.size());
				}

				// assimp counts time in ticks, and a rate of 0 means the file gave none, so 25 per
				// second is assumed. A duration of 100 ticks then ends at 4 seconds.
				const double ticks = animation->mTicksPerSecond > 0.0 ? animation->mTicksPerSecond : 25.0;
				stack.begin = 0.0;
				stack.end = animation->mDuration / ticks;

				for ( unsigned channelIndex = 0; animation->mChannels != nullptr && channelIndex < animation->mNumChannels; ++channelIndex )
				{
					const auto * channel = animation->mChannels[channelIndex];

					if ( channel == nullptr )
					{
						continue;
					}

					// The table holds only the nodes below the root, so a channel aimed at the
					// root is skipped as well.
					const auto node = nodeByName.find(channel->mNodeName.C_Str());

					if ( node == nodeByName.end() )
					{
						continue;
					}

					NodeCurves curves;

					for ( unsigned key = 0; channel->mPositionKeys != nullptr && key < channel->mNumPositionKeys; ++key )
					{
						const auto & source = channel->mPositionKeys[key];

						if ( std::isfinite(source.mTime) && finite(source.mValue) )
						{
							curves.translations.emplace_back(source.mTime / ticks, toVector(conversion.position(source.mValue)));
						}
					}

					for ( unsigned key = 0; channel->mRotationKeys != nullptr && key < channel->mNumRotationKeys; ++key )
					{
						const auto & source = channel->mRotationKeys[key];
						const auto & value = source.mValue;

						if ( std::isfinite(source.mTime) && std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w) )
						{
							// A copy, because Normalize() works in place and the key is const.
							auto normalised = value;
							curves.rotations.emplace_back(source.mTime / ticks, toQuaternion(conversion.orientation(normalised.Normalize())));
						}
					}

					for ( unsigned key = 0; channel->mScalingKeys != nullptr && key < channel->mNumScalingKeys; ++key )
					{
						const auto & source = channel->mScalingKeys[key];

						if ( std::isfinite(source.mTime) && finite(source.mValue) )
						{
							curves.scales.emplace_back(source.mTime / ticks, toVector(conversion.scaling(source.mValue)));
						}
					}

					// keyValue() searches by bisection and needs ascending times. The sort is
					// stable, so keys at the same time keep the file's order.
					const auto byTime = [] (const auto & left, const auto & right) { return left.first < right.first; };
					std::stable_sort(curves.translations.begin(), curves.translations.end(), byTime);
					std::stable_sort(curves.rotations.begin(), curves.rotations.end(), byTime);
					std::stable_sort(curves.scales.begin(), curves.scales.end(), byTime);
					stack.curves.emplace_back(node->second, std::move(curves));
				}
			}
		}

		/** @brief The file's bytes after the size check, or null after an error. */
		[[nodiscard]]
		Bytes
		readCapped (const std::filesystem::path & path, uint64_t maxFileSize)
		{
			std::error_code error;
			const auto size = std::filesystem::file_size(path, error);

			if ( error )
			{
				TraceError{TracerTag} << "The FBX '" << path.string() << "' is not a readable file !";

				return nullptr;
			}

			// The size is checked before the read, so an oversized file is refused without being
			// loaded into memory.
			if ( !fileSizeAllowed(path, size, maxFileSize) )
			{
				return nullptr;
			}

			auto bytes = std::make_shared< std::vector< std::byte > >();

			// The size is compared again with what was really read, as the file may have grown
			// since the first check.
			if ( !Base::IO::fileGetContents(path, *bytes) || bytes->size() > maxFileSize )
			{
				TraceError{TracerTag} << "Unable to read the FBX '" << path.string() << "' !";

				return nullptr;
			}

			// Done on the raw bytes, before assimp sees the file in either mode.
			if ( const auto fault = embeddedContentFault(*bytes) )
			{
				TraceError{TracerTag} << "The FBX '" << path.string() << "' has an embedded content that is not base64 (" << *fault << "), refused !";

				return nullptr;
			}

			return bytes;
		}

		/** @brief assimp's scene of a file: the importer's (in process) or the one rebuilt from the importer's answer. */
		struct Imported
		{
			// In process, the importer owns the scene, so it has to live as long as the scene is
			// read. In the other mode it is null and rebuilt is the owner.
			std::unique_ptr< Assimp::Importer > importer;
			std::unique_ptr< aiScene > rebuilt;
			// Points into whichever owner is set. Moving the struct keeps it valid, since the
			// owners move without moving what they own. Null means that assimp failed, with its
			// text in error.
			const aiScene * scene{nullptr};
			std::string error;
		};

		/** @brief Why the importer's process gave no answer, for the refusal. */
		void
		traceImporterEnd (const std::filesystem::path & path, const PlatformSpecific::ProcessOutcome & outcome, const ReadOptions & options, uint64_t memoryLimit)
		{
			using End = PlatformSpecific::ProcessOutcome::End;

			/* Stopped because the opening was asked to stop: no fault of the file. */
			if ( outcome.end == End::Abandoned )
			{
				TraceInfo{TracerTag} << "The import of the FBX '" << path.string() << "' is cancelled: its importer was stopped.";

				return;
			}

			TraceError trace{TracerTag};
			trace << "The FBX '" << path.string() << "' ";

			switch ( outcome.end )
			{
				case End::Exited :
					if ( outcome.exitCode == Wire::ExitOutOfMemory )
					{
						/* Any failed allocation ends the importer: one past the limit, or one no limit allows (a size read
						 * from damaged bytes, which assimp in process would catch and read on without). */
						trace << "asked the importer for more memory than its limit of " << memoryLimit << " bytes";
					}
					else if ( outcome.exitCode == Wire::ExitUnreadable )
					{
						trace << "could not be read by the importer";
					}
					else
					{
						/* A sanitizer build's importer ends with its own code after a report. */
						trace << "ended the importer (exit code " << outcome.exitCode << ")";
					}
					break;

				case End::Abnormal :
					// rawStatus is a wait() status, so the macros must confirm a signal before its
					// number is extracted. The name comes without its prefix and is null for an
					// unknown signal: 11 prints as "signal 11 SIGSEGV" on Linux.
					if ( WIFSIGNALED(outcome.rawStatus) )
					{
						const auto * name = ::sigabbrev_np(WTERMSIG(outcome.rawStatus));
						trace << "ended the importer (signal " << WTERMSIG(outcome.rawStatus) << (name != nullptr ? std::string{" SIG"} + name : std::string{}) << ")";
					}
					else
					{
						trace << "ended the importer (status " << outcome.rawStatus << ")";
					}
					break;

				case End::TimedOut :
					trace << "was not imported within the importer's time limit of " << options.timeLimit.count() << " ms";
					break;

				default :
					trace << "could not be imported: the importer '" << ImporterProgramName << "' did not run";
					break;
			}

			trace << ", refused !";
		}

		/** @brief The scene from the importer's process: its answer read back, or nothing after an error naming the file. */
		[[nodiscard]]
		std::optional< Imported >
		importInProcess (const std::filesystem::path & path, Bytes bytes, unsigned int flags)
		{
			// Runs assimp in the calling process, so it always returns a value: a failure shows as
			// a null scene with a text, not as nothing.
			Imported imported;
			imported.importer = std::make_unique< Assimp::Importer >();
			imported.scene = Wire::importBytes(*imported.importer, path.string(), std::move(bytes), flags);

			if ( imported.scene == nullptr || imported.scene->mRootNode == nullptr )
			{
				// A scene without a root counts as a failure, because readScene() dereferences the
				// root without a test.
				imported.scene = nullptr;
				imported.error = imported.importer->GetErrorString();
			}

			return imported;
		}

		// Runs the importer program and rebuilds the scene from its standard answer. Nothing is
		// returned, after a trace, when the program is missing, ends in any way other than with
		// ExitAnswered, or sends an answer that cannot be decoded. A failure of assimp itself
		// arrives as a good answer holding no scene and an error text.
		[[nodiscard]]
		std::optional< Imported >
		importInChild (const std::filesystem::path & path, uint64_t fileSize, unsigned int flags, uint32_t parts, const ReadOptions & options)
		{
			const auto program = importerProgram();

			if ( program.empty() )
			{
				TraceError{TracerTag} << "The FBX '" << path.string() << "' cannot be imported without the importer '" << ImporterProgramName << "', refused !";

				return std::nullopt;
			}

			// Derived from the file's size, and used three times: as an argument for the importer,
			// as the cap on its output, and in the message if it runs out.
			const auto memoryLimit = importerMemoryLimit(fileSize);
			PlatformSpecific::ProcessOptions processOptions;
			processOptions.timeout = options.timeLimit;

			// Without a token that can be stopped there is nothing to poll, so no callback is
			// installed. The token is copied into the lambda.
			if ( options.stopToken.stop_possible() )
			{
				processOptions.abandonWhen = [stopToken = options.stopToken] () { return stopToken.stop_requested(); };
			}
			/* The answer cannot outgrow what the importer may hold; a longer one is cut, and refused below. */
			processOptions.maxOutputSize = static_cast< size_t >(memoryLimit);
			std::string answer;
			// The arguments are positional, so their order is a contract with the importer
			// program: path, flags, parts, file size cap, memory limit.
			const auto outcome = PlatformSpecific::runProcess({program.string(), path.string(), std::to_string(flags), std::to_string(parts), std::to_string(options.maxFileSize), std::to_string(memoryLimit)}, processOptions, &answer);

			if ( outcome.exitCodeIfExited() != Wire::ExitAnswered )
			{
				traceImporterEnd(path, outcome, options, memoryLimit);

				return std::nullopt;
			}

			Wire::Decoded decoded;

			if ( std::string reason; !Wire::decode(std::as_bytes(std::span{answer}), decoded, reason) )
			{
				TraceError{TracerTag} << "The importer's answer for the FBX '" << path.string() << "' is damaged (" << reason << "), refused !";

				return std::nullopt;
			}

			Imported imported;
			imported.rebuilt = std::move(decoded.scene);
			// The same rule as in process: a scene without a root is handed on as null, with the
			// error text beside it.
			imported.scene = imported.rebuilt != nullptr && imported.rebuilt->mRootNode != nullptr ? imported.rebuilt.get() : nullptr;
			imported.error = std::move(decoded.error);

			return imported;
		}

		/**
		 * @brief assimp's scene of the bytes (pivots folded; with flags, faces triangulated and missing normals made
		 * smooth): in the importer's process unless the options say otherwise. Nothing after an error naming the file; a
		 * scene of null after assimp's own failure (its text in error).
		 */
		[[nodiscard]]
		std::optional< Imported >
		import (const std::filesystem::path & path, Bytes bytes, unsigned int flags, uint32_t parts, const ReadOptions & options)
		{
			// The bytes must not be null; both callers test them first. Only the in-process import
			// consumes them. The child is given the path and the size cap, and here only the size
			// of the bytes is used.
			if ( options.isolation == Isolation::InProcess )
			{
				return importInProcess(path, std::move(bytes), flags);
			}

			return importInChild(path, bytes->size(), flags, parts, options);
		}
	}

	// Finds the importer in the directory of the binary that contains this very function, whatever
	// the working directory is. Returns an empty path after an error when it is not there or may
	// not be executed.
	std::filesystem::path
	importerProgram ()
	{
		// Resolved once, on the first call, since the library does not move while loaded. Symbolic
		// links are followed so that the search happens beside the real library, not beside a link
		// to it.
		static const auto program = [] {
			Dl_info info{};

			if ( ::dladdr(reinterpret_cast< const void * >(&importerProgram), &info) == 0 || info.dli_fname == nullptr )
			{
				return std::filesystem::path{};
			}

			std::error_code error;
			const auto library = std::filesystem::canonical(info.dli_fname, error);

			return error ? std::filesystem::path{} : library.parent_path() / ImporterProgramName;
		}();

		// Tested on each call, unlike the path, so a program put in place later is found without a
		// restart.
		if ( program.empty() || ::access(program.c_str(), X_OK) != 0 )
		{
			TraceError{TracerTag} << "The FBX importer '" << ImporterProgramName << "' is not beside the engine's library" << (program.empty() ? std::string{} : " ('" + program.string() + "')") << " !";

			return {};
		}

		return program;
	}

	// Describes the first string after a "Content:" key that is not plain base64, or returns
	// nothing when all pass. For Content: "QU-D" at the start of the text, the quote is at offset
	// 9 and the body at 10, so the '-' is reported as byte 0x2D at offset 12.
	std::optional< std::string >
	embeddedContentFault (std::span< const std::byte > bytes)
	{
		constexpr std::string_view BinaryMagic{"Kaydara FBX Binary"};
		constexpr std::string_view Key{"Content:"};
		const std::string_view text{reinterpret_cast< const char * >(bytes.data()), bytes.size()};

		// A binary file holds its content as raw bytes, not as base64 text, so there is nothing to
		// check.
		if ( text.starts_with(BinaryMagic) )
		{
			return std::nullopt;
		}

		const auto isBase64 = [] (unsigned char character) {
			return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '+' || character == '/';
		};

		// The search resumes just after the key, not after its value, so the step is at least the
		// key's length and the loop ends.
		for ( auto key = text.find(Key); key != std::string_view::npos; key = text.find(Key, key + Key.size()) )
		{
			/* The value: quoted strings separated by commas and white space, up to the first other byte. */
			for ( auto cursor = key + Key.size(); cursor < text.size(); )
			{
				const char character = text[cursor];

				if ( character == ' ' || character == '\t' || character == '\r' || character == '\n' || character == ',' )
				{
					++cursor;

					continue;
				}

				if ( character != '"' )
				{
					// Any other byte ends the value. This is not a fault: it is usually the next
					// key or a closing brace.
					break;
				}

				// The search starts after the opening quote, which would otherwise be found as its
				// own end.
				const auto end = text.find('"', cursor + 1);

				if ( end == std::string_view::npos )
				{
					return "an unterminated string at offset " + std::to_string(cursor);
				}

				/* The padding closes a string; an '=' anywhere else is outside the alphabet too. */
				auto body = text.substr(cursor + 1, end - cursor - 1);

				while ( body.ends_with('=') )
				{
					body.remove_suffix(1);
				}

				for ( size_t index = 0; index < body.size(); ++index )
				{
					// Taken as unsigned so that bytes from 0x80 up print as two hexadecimal
					// digits, not as a sign-extended number.
					if ( const auto byte = static_cast< unsigned char >(body[index]); !isBase64(byte) )
					{
						std::ostringstream reason;
						reason << "a byte 0x" << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << static_cast< unsigned >(byte)
							<< std::dec << " outside the base64 alphabet at offset " << cursor + 1 + index;

						return reason.str();
					}
				}

				cursor = end + 1;
			}
		}

		return std::nullopt;
	}

	bool
	fileSizeAllowed (const std::filesystem::path & path, uint64_t fileSize, uint64_t maxFileSize)
	{
		if ( const auto refusal = Base::IO::readLimitRefusal(path, fileSize, {"FBX", maxFileSize, MaxFileSizeKey}); refusal.has_value() )
		{
			TraceError{TracerTag} << *refusal;

			return false;
		}

		return true;
	}

	// Returns nothing after an error. Without options.full, only the nodes and the stacks are
	// filled, and textures, materials and meshes stay empty. parseFailurePrefix opens the message
	// for assimp's own failure and must hold the opening quote, since the path and the closing
	// quote follow it directly.
	std::optional< SourceScene >
	readScene (const std::filesystem::path & path, const ReadOptions & options, std::string_view parseFailurePrefix)
	{
		auto bytes = readCapped(path, options.maxFileSize);

		if ( bytes == nullptr )
		{
			return std::nullopt;
		}

		const unsigned int flags = options.full ? (aiProcess_Triangulate | aiProcess_GenSmoothNormals) : 0U;
		// Must stay alive until the end of the function: the scene pointer and the node pointers
		// in sources all lead into it.
		const auto imported = import(path, std::move(bytes), flags, options.full ? Wire::Everything : Wire::Structure, options);

		if ( !imported )
		{
			return std::nullopt;
		}

		const auto * scene = imported->scene;

		if ( scene == nullptr )
		{
			TraceError{TracerTag} << parseFailurePrefix << path.string() << "' :\n" << imported->error;

			return std::nullopt;
		}

		/* Step: the conversion and the nodes. */
		const auto conversion = Conversion::of(*scene);
		SourceScene out;
		std::vector< const aiNode * > sources;
		collectNodes(*scene->mRootNode, std::nullopt, conversion, out.nodes, sources, 0);
		std::unordered_map< std::string, size_t > nodeByName;

		for ( size_t index = 0; index < out.nodes.size(); ++index )
		{
			// Names can repeat, and the first node in depth-first order keeps the name. Bones and
			// channels with that name all go to it.
			nodeByName.try_emplace(out.nodes[index].name, index);
		}

		/* Step: textures, materials, meshes (with their skins). */
		if ( options.full )
		{
			// Sizes out.materials to the scene's list, so the loop below can use one index for
			// both.
			collectTextures(*scene, out.textures, out.materials);

			for ( size_t index = 0; index < out.materials.size(); ++index )
			{
				if ( scene->mMaterials[index] != nullptr )
				{
					describeMaterialValues(*scene->mMaterials[index], out.materials[index]);
				}
			}

			// Built after the name table is complete, because the clusters look up their bone
			// nodes in it. One merger serves all nodes, so those with the same mesh list share the
			// result.
			MeshMerger merger{*scene, conversion, nodeByName, out};

			for ( size_t index = 0; index < sources.size(); ++index )
			{
				out.nodes[index].mesh = merger.meshOf(*sources[index]);
			}
		}

		/* Step: the stacks. */
		collectStacks(*scene, conversion, nodeByName, out);

		return out;
	}

	// Reads and parses the file again, then picks the texture by its number from the earlier
	// import. False leaves the output bytes untouched. No post-processing is asked for and only
	// the material part of the scene is requested, since the numbering depends on nothing else.
	bool
	readEmbeddedContent (const std::filesystem::path & path, uint32_t textureIndex, uint64_t maxFileSize, std::vector< std::byte > & bytes)
	{
		auto content = readCapped(path, maxFileSize);
		ReadOptions options;
		options.maxFileSize = maxFileSize;
		const auto imported = content != nullptr ? import(path, std::move(content), 0U, Wire::Materials, options) : std::nullopt;
		const auto * scene = imported ? imported->scene : nullptr;

		if ( scene == nullptr )
		{
			TraceError{TracerTag} << "Unable to re-read the FBX '" << path.string() << "' for its embedded texture #" << textureIndex << " !";

			return false;
		}

		std::vector< SourceTexture > textures;
		std::vector< SourceMaterial > materials;
		collectTextures(*scene, textures, materials);

		// Tested in this order so that an index past the end is caught before it is used. An
		// external texture has no content and ends here too, without a message.
		if ( textureIndex >= textures.size() || textures[textureIndex].content == nullptr || textures[textureIndex].content->empty() )
		{
			return false;
		}

		bytes = *textures[textureIndex].content;

		return true;
	}

	namespace
	{
		/** @brief The key value at a time: clamped outside the keys, interpolated between them. */
		template< typename value_t, typename mix_t >
		[[nodiscard]]
		std::optional< value_t >
		keyValue (const std::vector< std::pair< double, value_t > > & keys, double time, mix_t mix)
		{
			// The keys must be in ascending time. No keys gives nothing, so that the caller can
			// keep the node's own value, and a single key holds for any time.
			if ( keys.empty() )
			{
				return std::nullopt;
			}

			if ( time <= keys.front().first )
			{
				return keys.front().second;
			}

			if ( time >= keys.back().first )
			{
				return keys.back().second;
			}

			// The time now lies strictly between the first and last keys, so the key found is
			// neither the first nor the end, and a previous one exists. With keys at 0, 1 and 3
			// seconds, time 2 falls between 1 and 3 with a factor of (2 - 1) / 2 = 0.5.
			const auto next = std::upper_bound(keys.begin(), keys.end(), time, [] (double value, const auto & key) { return value < key.first; });
			const auto previous = std::prev(next);
			const auto span = next->first - previous->first;
			const auto factor = span > 0.0 ? (time - previous->first) / span : 0.0;

			return mix(previous->second, next->second, factor);
		}

		[[nodiscard]]
		Vector3
		lerp (const Vector3 & from, const Vector3 & to, double factor) noexcept
		{
			const auto blend = [factor] (float a, float b) { return static_cast< float >(a + (b - a) * factor); };

			return {blend(from[0], to[0]), blend(from[1], to[1]), blend(from[2], to[2])};
		}

		/** @brief Spherical interpolation on the shorter arc (linear when the rotations are within 1e-4 of each other). */
		[[nodiscard]]
		Quaternion
		slerp (const Quaternion & from, const Quaternion & to, double factor) noexcept
		{
			double cosine = double{from.x()} * to.x() + double{from.y()} * to.y() + double{from.z()} * to.z() + double{from.w()} * to.w();
			double sign = 1.0;

			// A quaternion and its negative are the same rotation. A negative cosine means the
			// long way round, so the second weight is negated at the end to take the short one.
			if ( cosine < 0.0 )
			{
				cosine = -cosine;
				sign = -1.0;
			}

			double first = 1.0 - factor;
			double second = factor;

			// Close rotations make the sine nearly zero, and dividing by it would lose precision.
			// The test also keeps a cosine that rounding pushed above 1 away from acos, which
			// would return NaN.
			if ( 1.0 - cosine > 0.0001 )
			{
				const auto omega = std::acos(cosine);
				const auto sine = std::sin(omega);
				// Halfway between quaternions with a cosine of 0, omega is 90 degrees and both
				// weights are sin(45°) / sin(90°), about 0.707, so the result keeps unit length.
				// Linear weights of 0.5 would shorten it.
				first = std::sin((1.0 - factor) * omega) / sine;
				second = std::sin(factor * omega) / sine;
			}

			second *= sign;
			const auto blend = [first, second] (float a, float b) { return static_cast< float >(first * a + second * b); };

			return {blend(from.x(), to.x()), blend(from.y(), to.y()), blend(from.z(), to.z()), blend(from.w(), to.w())};
		}
	}

	// Starts from the node's static local transform and replaces only the channels that have keys.
	// A node with rotation keys alone keeps its own translation and scale. A node index outside
	// the scene starts from a default Transform. The result is local to the parent.
	Transform
	evaluateTransform (const SourceScene & scene, const SourceStack & stack, size_t node, double time)
	{
		auto transform = node < scene.nodes.size() ? scene.nodes[node].local : Transform{};
		// The first entry for the node is used, so if a stack holds two channels for one node, the
		// later one has no effect.
		const auto curves = std::find_if(stack.curves.begin(), stack.curves.end(), [node] (const auto & entry) { return entry.first == node; });

		if ( curves == stack.curves.end() )
		{
			return transform;
		}

		const auto & [index, keys] = *curves;
		transform.translation = keyValue(keys.translations, time, lerp).value_or(transform.translation);
		transform.rotation = keyValue(keys.rotations, time, slerp).value_or(transform.rotation);
		transform.scale = keyValue(keys.scales, time, lerp).value_or(transform.scale);

		return transform;
	}
}
