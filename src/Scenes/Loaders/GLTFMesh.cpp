#include "GLTFParser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include "ResourceKey.hpp"
#include "Tracer.hpp"

/* glTF meshes into engine shapes: one group per triangle primitive, Draco primitives decoded once per bitstream. */

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using ShapeType = Base::VertexFactory::Shape< float, uint32_t >;

		/** @brief The decoded Draco meshes of one description, by buffer-view index (null for a bitstream that failed). */
		class DracoPrimitiveCache final
		{
			public:

				[[nodiscard]]
				const draco::Mesh *
				mesh (const Document & document, const Primitive & primitive)
				{
					const auto key = primitive.draco->bufferView;

					if ( const auto found = m_meshes.find(key); found != m_meshes.end() )
					{
						return found->second.get();
					}

					auto & stored = m_meshes[key];
					stored = decode(document, key);

					if ( stored == nullptr )
					{
						TraceError{TracerTag} << "Unable to decode the Draco-compressed buffer view " << key << " !";
					}

					return stored.get();
				}

				[[nodiscard]] size_t size () const noexcept { return m_meshes.size(); }

			private:

				[[nodiscard]]
				static std::unique_ptr< draco::Mesh >
				decode (const Document & document, uint64_t bufferViewIndex)
				{
					if ( bufferViewIndex >= document.bufferViews.size() )
					{
						return nullptr;
					}

					const auto & view = document.bufferViews[bufferViewIndex];
					const auto bytes = document.bufferBytes(view.buffer);

					if ( view.byteLength == 0 || bytes.size() < view.byteOffset || bytes.size() - view.byteOffset < view.byteLength )
					{
						return nullptr;
					}

					draco::DecoderBuffer buffer;
					buffer.Init(reinterpret_cast< const char * >(bytes.data() + view.byteOffset), view.byteLength);
					draco::Decoder decoder;
					auto result = decoder.DecodeMeshFromBuffer(&buffer);

					if ( !result.ok() )
					{
						TraceError{TracerTag} << "The Draco codec rejected a buffer view : " << result.status().error_msg_string();

						return nullptr;
					}

					return std::move(result).value();
				}

				std::unordered_map< uint64_t, std::unique_ptr< draco::Mesh > > m_meshes;
		};

		/** @brief The Draco attribute a primitive lists under a name, in its decoded mesh, or null. */
		[[nodiscard]]
		const draco::PointAttribute *
		dracoAttribute (const Document & document, const Primitive & primitive, std::string_view name, DracoPrimitiveCache & cache)
		{
			if ( !primitive.draco )
			{
				return nullptr;
			}

			const auto & listed = primitive.draco->attributes;
			const auto found = std::find_if(listed.begin(), listed.end(), [name] (const auto & entry) { return entry.first == name; });

			if ( found == listed.end() )
			{
				return nullptr;
			}

			const auto * mesh = cache.mesh(document, primitive);

			return mesh != nullptr ? mesh->GetAttributeByUniqueId(found->second) : nullptr;
		}

		/** @brief Hands the elements of an attribute of a primitive to run(first, count, values), from its Draco data or its accessor. */
		template< typename T, size_t count_t >
		bool
		readDracoAwareAttribute (const Document & document, const Primitive & primitive, std::string_view name, uint64_t accessorIndex, DracoPrimitiveCache & dracoCache, MeshoptBufferCache & meshoptCache, const std::function< void (uint64_t, uint64_t, const T *) > & run)
		{
			const auto & accessor = document.accessors[accessorIndex];

			if ( const auto * attribute = dracoAttribute(document, primitive, name, dracoCache) )
			{
				const auto * mesh = dracoCache.mesh(document, primitive);

				if ( mesh->num_points() != accessor.count )
				{
					TraceError{TracerTag} << "Draco attribute '" << name << "' decodes " << mesh->num_points() << " points where the accessor declares " << accessor.count << " !";

					return false;
				}

				if ( attribute->normalized() != accessor.normalized )
				{
					TraceWarning{TracerTag} << "Draco attribute '" << name << "' declares normalized=" << (attribute->normalized() ? "True" : "False") <<
						" where the glTF accessor declares " << (accessor.normalized ? "True" : "False") << " — reading with the bitstream's own convention.";
				}

				std::array< T, count_t > value{};

				for ( draco::PointIndex point{0}; point < mesh->num_points(); ++point )
				{
					value.fill(T{0});

					if ( !attribute->ConvertValue< T, count_t >(attribute->mapped_index(point), value.data()) )
					{
						TraceError{TracerTag} << "Draco attribute '" << name << "' could not be converted at point " << point.value() << " !";

						return false;
					}

					run(point.value(), 1, value.data());
				}

				return true;
			}

			if ( !accessor.bufferView )
			{
				TraceError{TracerTag} << "Attribute '" << name << "' has no buffer view and no Draco source — reading it would silently yield zeros. Refusing the mesh.";

				return false;
			}

			return readAccessorRuns< T >(document, meshoptCache, accessorIndex, count_t, run);
		}

		/** @brief Hands the indices of a primitive to run(indices, count), from its Draco data or its accessor. */
		bool
		readDracoAwareIndices (const Document & document, const Primitive & primitive, DracoPrimitiveCache & dracoCache, MeshoptBufferCache & meshoptCache, const std::function< void (const uint32_t *, uint64_t) > & run)
		{
			const auto & accessor = document.accessors[*primitive.indices];

			if ( primitive.draco )
			{
				const auto * mesh = dracoCache.mesh(document, primitive);

				if ( mesh == nullptr )
				{
					return false;
				}

				if ( uint64_t{mesh->num_faces()} * 3 != accessor.count )
				{
					TraceError{TracerTag} << "The Draco bitstream decodes " << mesh->num_faces() << " faces where the index accessor declares " << accessor.count << " indices !";

					return false;
				}

				for ( draco::FaceIndex face{0}; face < mesh->num_faces(); ++face )
				{
					const auto & corners = mesh->face(face);
					const std::array< uint32_t, 3 > indices{corners[0].value(), corners[1].value(), corners[2].value()};
					run(indices.data(), indices.size());
				}

				return true;
			}

			if ( !accessor.bufferView )
			{
				TraceError{TracerTag} << "The index accessor has no buffer view and no Draco source — reading it would silently yield zeros. Refusing the mesh.";

				return false;
			}

			return readAccessorRuns< uint32_t >(document, meshoptCache, *primitive.indices, 1, [&run] (uint64_t, uint64_t count, const uint32_t * values) { run(values, count); });
		}

		/** @brief What one mesh's primitives say before anything is allocated. */
		struct MeshTotals
		{
			uint64_t vertices{0};
			uint64_t triangles{0};
			/** @brief A Draco primitive whose bitstream does not hold the counts its accessors declare. */
			bool dracoMismatch{false};
		};

		[[nodiscard]]
		MeshTotals
		countMesh (const Document & document, const MeshData & mesh, DracoPrimitiveCache & dracoCache)
		{
			MeshTotals totals;

			for ( const auto & primitive : mesh.primitives )
			{
				if ( !isTrianglePrimitive(primitive) )
				{
					continue;
				}

				const auto vertices = document.accessors[*primitive.attribute("POSITION")].count;
				const auto indices = primitive.indices ? document.accessors[*primitive.indices].count : vertices;

				/* Draco accessors declare counts that no bytes back: the bitstream must hold them before anything is sized on them. */
				if ( primitive.draco )
				{
					const auto * decoded = dracoCache.mesh(document, primitive);

					if ( decoded == nullptr || decoded->num_points() != vertices || (primitive.indices && uint64_t{decoded->num_faces()} * 3 != indices) )
					{
						totals.dracoMismatch = true;
					}
				}

				totals.vertices += vertices;
				totals.triangles += indices / 3;
			}

			return totals;
		}

		/** @brief Mesh-wide facts over every primitive. */
		struct MeshFacts
		{
			bool computeNormals{true};
			bool hasTangents{false};
			bool someTangents{false};
			bool hasVertexColors{false};
			bool usesSecondaryUVs{false};
		};

		[[nodiscard]]
		MeshFacts
		meshFacts (const MeshData & mesh, const std::vector< uint8_t > & secondarySet)
		{
			MeshFacts facts;
			size_t tangents = 0;

			for ( const auto & primitive : mesh.primitives )
			{
				facts.computeNormals = facts.computeNormals && !primitive.attribute("NORMAL");
				tangents += primitive.attribute("TANGENT") ? 1 : 0;
				facts.hasVertexColors = facts.hasVertexColors || primitive.attribute("COLOR_0").has_value();

				if ( primitive.material && *primitive.material < secondarySet.size() && secondarySet[*primitive.material] != 0 && primitive.attribute("TEXCOORD_1") )
				{
					facts.usesSecondaryUVs = true;
				}
			}

			facts.hasTangents = !mesh.primitives.empty() && tangents == mesh.primitives.size();
			facts.someTangents = tangents != 0 && !facts.hasTangents;

			return facts;
		}

		/** @brief A consumer of runs of count_t values per element calling element(index, values) for each. */
		template< typename T, size_t count_t, typename element_t >
		[[nodiscard]]
		auto
		eachElement (element_t element)
		{
			return [element] (uint64_t first, uint64_t count, const T * values) {
				for ( uint64_t index = 0; index < count; ++index )
				{
					element(first + index, values + index * count_t);
				}
			};
		}

		/* What each attribute sets in a vertex, the same whether read attribute by attribute or block by block. */

		void setNormal (ShapeType::Vertex & vertex, const float * v) noexcept { vertex.normal = {v[0], v[1], v[2]}; }

		void
		setTangent (ShapeType::Vertex & vertex, const float * v) noexcept
		{
			vertex.tangent = {v[0], v[1], v[2]};
			vertex.handedness = v[3];
		}

		void setTextureCoordinates (ShapeType::Vertex & vertex, const float * v) noexcept { vertex.textureCoordinates = {v[0], v[1], 0.0F}; }

		void setSecondaryTextureCoordinates (ShapeType::Vertex & vertex, const float * v) noexcept { vertex.secondaryTextureCoordinates = {v[0], v[1]}; }

		void setWeights (ShapeType::Vertex & vertex, const float * v) noexcept { vertex.weights = {v[0], v[1], v[2], v[3]}; }

		/** @brief Joints above 0xFFFF saturate; maxJoint grows to the largest one set. */
		void
		setJoints (ShapeType::Vertex & vertex, const uint32_t * v, uint64_t & maxJoint) noexcept
		{
			for ( size_t k = 0; k < 4; ++k )
			{
				const auto joint = std::min< uint32_t >(v[k], 0xFFFFU);
				vertex.influences[k] = static_cast< int32_t >(joint);
				maxJoint = std::max< uint64_t >(maxJoint, joint);
			}
		}

		[[nodiscard]]
		ShapeType::Color
		colorOf (const float * v, bool rgb) noexcept
		{
			return {v[0], v[1], v[2], rgb ? 1.0F : v[3]};
		}

		/** @brief The accessors a primitive's vertices are read from beside POSITION (absent: not read). */
		struct VertexSources
		{
			std::optional< uint64_t > normal;
			std::optional< uint64_t > tangent;
			std::optional< uint64_t > color;
			bool rgbColor{false};
			std::optional< uint64_t > textureCoordinates;
			std::optional< uint64_t > secondaryTextureCoordinates;
			std::optional< uint64_t > joints;
			std::optional< uint64_t > weights;
		};

		[[nodiscard]]
		VertexSources
		vertexSources (const Document & document, const Primitive & primitive, const MeshFacts & facts, const std::vector< uint8_t > & secondarySet, const LoaderOptions & options)
		{
			VertexSources sources;
			sources.normal = primitive.attribute("NORMAL");

			if ( facts.hasTangents )
			{
				sources.tangent = primitive.attribute("TANGENT");
			}

			if ( facts.hasVertexColors )
			{
				sources.color = primitive.attribute("COLOR_0");
				sources.rgbColor = sources.color && document.accessors[*sources.color].type == ElementType::Vec3;
			}

			sources.textureCoordinates = primitive.attribute("TEXCOORD_0");

			if ( primitive.material && *primitive.material < secondarySet.size() && secondarySet[*primitive.material] != 0 )
			{
				sources.secondaryTextureCoordinates = primitive.attribute("TEXCOORD_1");
			}

			if ( !options.ignoreAnimations )
			{
				sources.joints = primitive.attribute("JOINTS_0");
				sources.weights = primitive.attribute("WEIGHTS_0");
			}

			return sources;
		}

		/**
		 * @brief The bounds of a mesh's shape gathered as its positions are written, the values of
		 * Shape::updateProperties() without its two passes over the whole vertex array: the box grows with each position
		 * made, in the order of the vertices; the sphere's radius then comes, for a large array, from the primitives' position
		 * accessors read again (a twelfth of the vertex array's bytes), else (and where a primitive was read attribute by
		 * attribute) from the vertices.
		 */
		class MeshBounds final
		{
			public:

				/**
				 * @brief Takes the box the primitives' POSITION accessors declare (their min and max, converted and
				 * scaled as the positions are) as the likely one: the sphere's radius is then measured about its centre
				 * as the positions are written, and serves when the box they make has the same centre.
				 */
				void
				predict (const Document & document, const MeshData & mesh, float scale) noexcept
				{
					std::optional< std::pair< ShapeType::Vector3, ShapeType::Vector3 > > declared;

					for ( const auto & primitive : mesh.primitives )
					{
						if ( !isTrianglePrimitive(primitive) )
						{
							continue;
						}

						const auto & accessor = document.accessors[*primitive.attribute("POSITION")];

						if ( accessor.min.size() != 3 || accessor.max.size() != 3 )
						{
							return;
						}

						ShapeType::Vector3 low;
						ShapeType::Vector3 high;

						for ( size_t axis = 0; axis < 3; ++axis )
						{
							const auto first = declaredComponent(accessor, accessor.min[axis]) * scale;
							const auto second = declaredComponent(accessor, accessor.max[axis]) * scale;
							low[axis] = std::min(first, second);
							high[axis] = std::max(first, second);
						}

						declared = declared ? std::pair{ShapeType::Vector3::min(declared->first, low), ShapeType::Vector3::max(declared->second, high)} : std::pair{low, high};
					}

					if ( declared )
					{
						m_predictedCentre = (declared->first + declared->second) / 2.0F;
						m_predicted = true;
					}
				}

				void
				add (const ShapeType::Vector3 & position) noexcept
				{
					if ( m_empty )
					{
						m_minimum = position;
						m_maximum = position;
						m_empty = false;
					}

					m_minimum = ShapeType::Vector3::min(m_minimum, position);
					m_maximum = ShapeType::Vector3::max(m_maximum, position);
					m_finite = m_finite && position.isFinite();

					if ( m_predicted )
					{
						m_farthestSquared = std::max(m_farthestSquared, ShapeType::Vector3::distanceSquared(m_predictedCentre, position));
					}
				}

				/** @brief False once a position added was infinite or NaN (the box and sphere then mean nothing). */
				[[nodiscard]]
				bool
				finite () const noexcept
				{
					return m_finite;
				}

				/** @brief Notes a primitive whose vertices [base, base + count) were written; byBlocks when from its position accessor whole. */
				void
				notePrimitive (uint64_t base, uint64_t count, uint64_t positionAccessor, bool byBlocks)
				{
					m_primitives.push_back({base, count, positionAccessor, byBlocks});
				}

				/** @brief Adds the positions of vertices the reads did not go through add() for. */
				void
				addVertices (const ShapeType::VertexArray & vertices, uint64_t first, uint64_t count) noexcept
				{
					for ( uint64_t index = first; index < first + count && index < vertices.size(); ++index )
					{
						this->add(vertices[index].position);
					}
				}

				/** @brief Sets the shape's box and sphere (updateProperties() for a shape without vertices). */
				void
				apply (const Document & document, MeshoptBufferCache & cache, float scale, ShapeType & shape) const
				{
					const auto & vertices = shape.vertices();

					if ( m_empty || vertices.empty() )
					{
						shape.updateProperties();

						return;
					}

					const auto centre = (m_minimum + m_maximum) / 2.0F;

					/* The square root grows with its argument: the largest distance is the root of the largest square. */
					if ( m_predicted && centre == m_predictedCentre )
					{
						shape.setBounds({m_maximum, m_minimum}, {centre, std::sqrt(m_farthestSquared)});

						return;
					}

					/* The farthest squared distance, its root taken once (the root is monotonic: the same radius as the
					 * farthest distance). Each loop keeps it in a register of its own: stored through a reference, it would
					 * go to memory at each vertex, since the positions read are floats too. */
					float farthest = 0;
					const auto reach = [&centre] (float squared, const ShapeType::Vector3 & position) noexcept {
						return std::max(squared, ShapeType::Vector3::distanceSquared(centre, position));
					};

					/* A small vertex array is still in the cache: its positions are read there. */
					const bool large = vertices.size() * sizeof(ShapeType::Vertex) >= RereadVertexBytes;

					for ( const auto & primitive : m_primitives )
					{
						const bool reread = large && primitive.byBlocks && readAccessorRuns< float >(document, cache, primitive.positionAccessor, 3, [&] (uint64_t, uint64_t count, const float * positions) {
							auto squared = farthest;

							for ( uint64_t k = 0; k < count; ++k )
							{
								const auto * p = positions + 3 * k;
								squared = reach(squared, {p[0] * scale, p[1] * scale, p[2] * scale});
							}

							farthest = squared;
						});

						if ( !reread )
						{
							auto squared = farthest;
							const auto last = std::min< uint64_t >(primitive.base + primitive.count, vertices.size());

							for ( uint64_t index = primitive.base; index < last; ++index )
							{
								squared = reach(squared, vertices[index].position);
							}

							farthest = squared;
						}
					}

					const auto radius = std::sqrt(farthest);

					shape.setBounds({m_maximum, m_minimum}, {centre, radius});
				}

			private:

				/** @brief From this size of vertex array on, the positions are read again from their accessors for the sphere. */
				static constexpr size_t RereadVertexBytes{size_t{4} << 20};

				struct Written
				{
					uint64_t base;
					uint64_t count;
					uint64_t positionAccessor;
					bool byBlocks;
				};

				/** @brief A declared POSITION bound as the positions read: converted as convert() does, then scaled by the caller. */
				[[nodiscard]]
				static
				float
				declaredComponent (const Accessor & accessor, double value) noexcept
				{
					const auto real = static_cast< float >(value);

					if ( !accessor.normalized )
					{
						return real;
					}

					switch ( static_cast< ComponentType >(accessor.componentType) )
					{
						case ComponentType::Byte :
							return std::max(real / 127.0F, -1.0F);

						case ComponentType::UnsignedByte :
							return real / 255.0F;

						case ComponentType::Short :
							return std::max(real / 32767.0F, -1.0F);

						case ComponentType::UnsignedShort :
							return real / 65535.0F;

						case ComponentType::UnsignedInt :
							return static_cast< float >(value / 4294967295.0);

						case ComponentType::Float :
							return real;
					}

					return real;
				}

				ShapeType::Vector3 m_minimum;
				ShapeType::Vector3 m_maximum;
				bool m_empty{true};
				bool m_finite{true};
				ShapeType::Vector3 m_predictedCentre;
				float m_farthestSquared{0};
				bool m_predicted{false};
				std::vector< Written > m_primitives;
		};

		/**
		 * @brief True when the vertices can be read block by block: no Draco bitstream, positions with a buffer view and
		 * every other attribute dense (the others take the path that refuses or substitutes).
		 */
		[[nodiscard]]
		bool
		readableByBlocks (const Document & document, const Primitive & primitive, uint64_t positionAccessor, const VertexSources & sources) noexcept
		{
			if ( primitive.draco || !document.accessors[positionAccessor].bufferView )
			{
				return false;
			}

			return std::ranges::all_of(std::array{sources.normal, sources.tangent, sources.color, sources.textureCoordinates, sources.secondaryTextureCoordinates, sources.joints, sources.weights},
				[&document] (const std::optional< uint64_t > & accessor) { return !accessor || isDenseAccessor(document, *accessor); });
		}

		/** @brief One attribute's values for a run of vertices: the first vertex's bytes, the next ones stride bytes apart (null: absent). */
		struct AttributeRun
		{
			const std::byte * bytes{nullptr};
			uint64_t stride{0};

			/** @brief The values of the k-th vertex of the run. */
			template< typename T, size_t width_t >
			[[nodiscard]]
			std::array< T, width_t >
			at (uint64_t k) const noexcept
			{
				std::array< T, width_t > values;
				std::memcpy(values.data(), bytes + k * stride, sizeof(values));

				return values;
			}
		};

		/** @brief The vertices of one run of the block-by-block read. */
		constexpr uint64_t RunVertices{1024};

		/**
		 * @brief Where an attribute's elements can be read in place, as the width floats a vertex takes (null when they
		 * must be converted first: another component type or width, or an accessor that is not dense).
		 */
		[[nodiscard]]
		DenseElements
		storedAsFloats (const Document & document, MeshoptBufferCache & cache, const std::optional< uint64_t > & accessorIndex, uint32_t width)
		{
			if ( !accessorIndex )
			{
				return {};
			}

			const auto & accessor = document.accessors[*accessorIndex];

			if ( accessor.componentType != static_cast< uint32_t >(ComponentType::Float) || matrixRows(accessor.type) != 0 || componentCount(accessor.type) != width )
			{
				return {};
			}

			return denseElements(document, cache, *accessorIndex);
		}

		/**
		 * @brief Reads the vertices of a primitive block by block: each run of positions brings the other attributes of
		 * the same vertices, and each vertex is made once, in place, at the end of the array. Attributes stored as the
		 * floats a vertex takes are read in place; the others are converted a run at a time.
		 */
		bool
		readVerticesByBlocks (const Document & document, uint64_t positionAccessor, const VertexSources & sources, const LoaderOptions & options, uint64_t base, ShapeType::VertexArray & vertices, std::vector< ShapeType::Color > & colors, MeshBounds & bounds, uint64_t & maxJoint, bool & hasJoints, MeshoptBufferCache & meshoptCache)
		{
			bool readable = true;
			std::vector< float > normals;
			std::vector< float > tangents;
			std::vector< float > colorValues;
			std::vector< float > textureCoordinates;
			std::vector< float > secondaryTextureCoordinates;
			std::vector< uint32_t > joints;
			std::vector< float > weights;

			const auto storedNormals = storedAsFloats(document, meshoptCache, sources.normal, 3);
			const auto storedTangents = storedAsFloats(document, meshoptCache, sources.tangent, 4);
			const auto storedColors = storedAsFloats(document, meshoptCache, sources.color, 4);
			const auto storedTextureCoordinates = storedAsFloats(document, meshoptCache, sources.textureCoordinates, 2);
			const auto storedSecondaryTextureCoordinates = storedAsFloats(document, meshoptCache, sources.secondaryTextureCoordinates, 2);
			const auto storedWeights = storedAsFloats(document, meshoptCache, sources.weights, 4);

			/* The run of one attribute: in place, else converted into values. */
			const auto block = [&] <typename T> (const std::optional< uint64_t > & accessor, const DenseElements & stored, uint32_t width, std::vector< T > & values, uint64_t first, uint64_t count) -> AttributeRun {
				if ( !accessor )
				{
					return {};
				}

				if ( stored.first != nullptr )
				{
					return {stored.first + first * stored.stride, stored.stride};
				}

				values.resize(count * width);

				if ( !readDenseAccessorRange< T >(document, meshoptCache, *accessor, width, first, count, values.data()) )
				{
					readable = false;
					std::fill(values.begin(), values.end(), T{0});
				}

				return {reinterpret_cast< const std::byte * >(values.data()), uint64_t{width} * sizeof(T)};
			};

			const auto writeRun = [&] (uint64_t first, uint64_t count, const AttributeRun & positions) {
				const auto normal = block(sources.normal, storedNormals, 3, normals, first, count);
				const auto tangent = block(sources.tangent, storedTangents, 4, tangents, first, count);
				const auto color = block(sources.color, storedColors, 4, colorValues, first, count);
				const auto primary = block(sources.textureCoordinates, storedTextureCoordinates, 2, textureCoordinates, first, count);
				const auto secondary = block(sources.secondaryTextureCoordinates, storedSecondaryTextureCoordinates, 2, secondaryTextureCoordinates, first, count);
				const auto joint = block(sources.joints, DenseElements{}, 4, joints, first, count);
				const auto weight = block(sources.weights, storedWeights, 4, weights, first, count);

				/* The run's vertices are made in place, then given their attributes there (still in the cache), rather than
				 * made aside and copied. */
				vertices.resize(base + first + count);
				hasJoints = hasJoints || joint.bytes != nullptr;

				for ( uint64_t k = 0; k < count; ++k )
				{
					auto & vertex = vertices[base + first + k];
					const auto p = positions.at< float, 3 >(k);
					vertex.position = {p[0] * options.scale, p[1] * options.scale, p[2] * options.scale};
					bounds.add(vertex.position);

					if ( normal.bytes != nullptr ) { setNormal(vertex, normal.at< float, 3 >(k).data()); }
					if ( tangent.bytes != nullptr ) { setTangent(vertex, tangent.at< float, 4 >(k).data()); }
					if ( primary.bytes != nullptr ) { setTextureCoordinates(vertex, primary.at< float, 2 >(k).data()); }
					if ( secondary.bytes != nullptr ) { setSecondaryTextureCoordinates(vertex, secondary.at< float, 2 >(k).data()); }
					if ( joint.bytes != nullptr ) { setJoints(vertex, joint.at< uint32_t, 4 >(k).data(), maxJoint); }
					if ( weight.bytes != nullptr ) { setWeights(vertex, weight.at< float, 4 >(k).data()); }
					if ( color.bytes != nullptr ) { colors[base + first + k] = colorOf(color.at< float, 4 >(k).data(), sources.rgbColor); }
				}
			};

			/* Positions stored as floats are read in place; others (or sparse ones) converted by the accessor's runs. */
			if ( const auto stored = storedAsFloats(document, meshoptCache, positionAccessor, 3); stored.first != nullptr )
			{
				const auto total = document.accessors[positionAccessor].count;

				for ( uint64_t first = 0; first < total; first += RunVertices )
				{
					writeRun(first, std::min(RunVertices, total - first), {stored.first + first * stored.stride, stored.stride});
				}

				return readable;
			}

			const bool positionsRead = readAccessorRuns< float >(document, meshoptCache, positionAccessor, 3, [&] (uint64_t first, uint64_t count, const float * positions) {
				writeRun(first, count, {reinterpret_cast< const std::byte * >(positions), 3 * sizeof(float)});
			});

			return positionsRead && readable;
		}

		/** @brief Reads the vertices of a primitive attribute by attribute (Draco bitstreams, sparse accessors). */
		bool
		readVerticesByAttributes (const Document & document, const Primitive & primitive, const VertexSources & sources, const LoaderOptions & options, uint64_t base, ShapeType::VertexArray & vertices, std::vector< ShapeType::Color > & colors, uint64_t & maxJoint, bool & hasJoints, DracoPrimitiveCache & dracoCache, MeshoptBufferCache & meshoptCache)
		{
			bool readable = true;
			const auto read = [&] <typename T, size_t count_t> (std::string_view name, const std::optional< uint64_t > & accessor, const auto & element) {
				if ( accessor )
				{
					readable = readDracoAwareAttribute< T, count_t >(document, primitive, name, *accessor, dracoCache, meshoptCache, eachElement< T, count_t >(element)) && readable;
				}
			};

			/* The positions come first and in order: each vertex is made as its position is read, while it is in the
			 * cache; then the primitive's vertices exist whatever the read gave, for the attributes that follow. */
			read.template operator()< float, 3 >("POSITION", primitive.attribute("POSITION"), [&] (uint64_t i, const float * v) {
				while ( vertices.size() <= base + i )
				{
					vertices.emplace_back();
				}

				vertices[base + i].position = {v[0] * options.scale, v[1] * options.scale, v[2] * options.scale};
			});
			vertices.resize(base + document.accessors[*primitive.attribute("POSITION")].count);
			read.template operator()< float, 3 >("NORMAL", sources.normal, [&] (uint64_t i, const float * v) { setNormal(vertices[base + i], v); });
			read.template operator()< float, 4 >("TANGENT", sources.tangent, [&] (uint64_t i, const float * v) { setTangent(vertices[base + i], v); });
			read.template operator()< float, 4 >("COLOR_0", sources.color, [&] (uint64_t i, const float * v) { colors[base + i] = colorOf(v, sources.rgbColor); });
			read.template operator()< float, 2 >("TEXCOORD_0", sources.textureCoordinates, [&] (uint64_t i, const float * v) { setTextureCoordinates(vertices[base + i], v); });
			read.template operator()< float, 2 >("TEXCOORD_1", sources.secondaryTextureCoordinates, [&] (uint64_t i, const float * v) { setSecondaryTextureCoordinates(vertices[base + i], v); });
			read.template operator()< uint32_t, 4 >("JOINTS_0", sources.joints, [&] (uint64_t i, const uint32_t * v) {
				setJoints(vertices[base + i], v, maxJoint);
				hasJoints = true;
			});
			read.template operator()< float, 4 >("WEIGHTS_0", sources.weights, [&] (uint64_t i, const float * v) { setWeights(vertices[base + i], v); });

			return readable;
		}

		/**
		 * @brief Appends count triangles of the prototype's other fields, of corners base + the indices read from indices,
		 * each triangle's indices read before it is written (they may lie in the storage it takes).
		 * @return False at the first index not below vertexCount.
		 */
		template< typename index_t >
		[[gnu::noinline]]
		bool
		spreadTriangles (const std::byte * indices, uint64_t count, uint32_t base, uint32_t vertexCount, const ShapeType::Triangle & prototype, bool colorIndices, ShapeType::TriangleArray & triangles)
		{
			/* A copy of its own: the prototype could be any triangle, even one of the array, which would keep the
			 * compiler from writing each new triangle in one copy. */
			const auto model = prototype;

			for ( uint64_t triangle = 0; triangle < count; ++triangle )
			{
				std::array< index_t, 3 > corners;
				std::memcpy(corners.data(), indices + triangle * sizeof(corners), sizeof(corners));

				if ( corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount )
				{
					return false;
				}

				auto & made = triangles.emplace_back(model);
				made.vertexIndices = {base + corners[0], base + corners[1], base + corners[2]};

				if ( colorIndices )
				{
					made.vertexColorIndices = made.vertexIndices;
				}
			}

			return true;
		}

		/**
		 * @brief Makes the triangles of a primitive whose indices are a whole meshopt-compressed view of 16- or 32-bit
		 * indices, not decoded yet, without decoding them elsewhere first: the view decodes into the end of the storage its
		 * triangles take, then the triangles are written from the front, each after reading its three indices. A
		 * triangle takes 64 bytes and at most 12 bytes of indices: none is written over indices still to read.
		 * @return Nothing when the layouts do not allow it or the view failed to decode (the indices are then read as any
		 * others, a failed view as the zeros the cache keeps); else false when an index is past the primitive's vertices.
		 */
		[[nodiscard]]
		std::optional< bool >
		readCompressedTriangles (const Document & document, const Primitive & primitive, MeshoptBufferCache & cache, uint64_t base, uint64_t vertexCount, const ShapeType::Triangle & prototype, bool colorIndices, ShapeType::TriangleArray & triangles)
		{
			const auto & accessor = document.accessors[*primitive.indices];

			if ( primitive.draco || !accessor.bufferView || (accessor.sparse && accessor.sparse->count != 0) || accessor.byteOffset != 0 || accessor.type != ElementType::Scalar )
			{
				return std::nullopt;
			}

			const auto viewIndex = *accessor.bufferView;
			const auto & view = document.bufferViews[viewIndex];
			const auto indexBytes = componentSize(accessor.componentType);
			const bool wide = accessor.componentType == static_cast< uint32_t >(ComponentType::UnsignedInt);
			const bool narrow = accessor.componentType == static_cast< uint32_t >(ComponentType::UnsignedShort);
			const auto count = accessor.count / 3;

			if ( !view.meshopt || view.meshopt->mode == MeshoptMode::Attributes || (!wide && !narrow) || view.meshopt->byteStride != indexBytes ||
				view.byteStride.value_or(indexBytes) != indexBytes || count == 0 || accessor.count % 3 != 0 || accessor.count > view.byteLength / indexBytes ||
				accessor.count * indexBytes != view.byteLength || cache.decoded.contains(viewIndex) || triangles.capacity() - triangles.size() < count )
			{
				return std::nullopt;
			}

			/* Step: the indices at the end of the reserved storage the triangles fill. */
			static_assert(sizeof(ShapeType::Triangle) >= 3 * sizeof(uint32_t));
			auto * storage = reinterpret_cast< std::byte * >(triangles.data() + triangles.size());
			auto * indices = storage + count * sizeof(ShapeType::Triangle) - view.byteLength;

			if ( !cache.decodeInto(document, viewIndex, {indices, view.byteLength}) )
			{
				return std::nullopt;
			}

			/* Step: the triangles from the front. */
			const auto first = static_cast< uint32_t >(base);
			const auto vertices = static_cast< uint32_t >(vertexCount);

			return wide ? spreadTriangles< uint32_t >(indices, count, first, vertices, prototype, colorIndices, triangles) :
				spreadTriangles< uint16_t >(indices, count, first, vertices, prototype, colorIndices, triangles);
		}

		/** @brief Reads one triangle primitive into the shape at a vertex base; false when any read failed. */
		bool
		readPrimitive (const Document & document, const Primitive & primitive, const MeshFacts & facts, const std::vector< uint8_t > & secondarySet, const LoaderOptions & options, uint64_t base, ShapeType::Triangle & prototype, ShapeType::VertexArray & vertices, std::vector< ShapeType::Color > & colors, ShapeType::TriangleArray & triangles, MeshBounds & bounds, uint32_t & groupCount, uint64_t & maxJoint, bool & hasJoints, DracoPrimitiveCache & dracoCache, MeshoptBufferCache & meshoptCache)
		{
			const auto positionAccessor = *primitive.attribute("POSITION");
			const auto n = document.accessors[positionAccessor].count;
			const auto sources = vertexSources(document, primitive, facts, secondarySet, options);
			bool readable = true;

			/* Step: the vertices, whole at base + n whatever the reads gave, for the triangles that follow. */
			if ( readableByBlocks(document, primitive, positionAccessor, sources) )
			{
				readable = readVerticesByBlocks(document, positionAccessor, sources, options, base, vertices, colors, bounds, maxJoint, hasJoints, meshoptCache);
				vertices.resize(base + n);
				bounds.notePrimitive(base, n, positionAccessor, true);
			}
			else
			{
				readable = readVerticesByAttributes(document, primitive, sources, options, base, vertices, colors, maxJoint, hasJoints, dracoCache, meshoptCache);
				bounds.addVertices(vertices, base, n);
				bounds.notePrimitive(base, n, positionAccessor, false);
			}

			/* Step: the triangles. */
			const auto addTriangle = [&] (uint64_t a, uint64_t b, uint64_t c) {
				auto & triangle = triangles.emplace_back(prototype);
				triangle.vertexIndices = {static_cast< uint32_t >(a), static_cast< uint32_t >(b), static_cast< uint32_t >(c)};

				if ( facts.hasVertexColors )
				{
					triangle.vertexColorIndices = triangle.vertexIndices;
				}
			};

			if ( !primitive.indices )
			{
				for ( uint64_t t = 0; t < n / 3; ++t )
				{
					addTriangle(base + 3 * t, base + 3 * t + 1, base + 3 * t + 2);
				}

				groupCount += static_cast< uint32_t >(n / 3);

				return readable;
			}

			groupCount += static_cast< uint32_t >(document.accessors[*primitive.indices].count / 3);

			if ( const auto made = readCompressedTriangles(document, primitive, meshoptCache, base, n, prototype, facts.hasVertexColors, triangles) )
			{
				return *made && readable;
			}

			std::array< uint64_t, 3 > corners{};
			size_t collected = 0;
			const auto collect = [&] (uint32_t index) {
				if ( index >= n )
				{
					readable = false;

					return;
				}

				corners[collected++] = base + index;

				if ( collected == 3 )
				{
					addTriangle(corners[0], corners[1], corners[2]);
					collected = 0;
				}
			};
			/* One run of indices, indexAt(position) giving each: a triangle begun in the run before, then whole triangles,
			 * then the start of one the next run ends. */
			const auto assemble = [&] (uint64_t count, const auto & indexAt) {
				uint64_t position = 0;

				for ( ; position < count && collected != 0; ++position )
				{
					collect(indexAt(position));
				}

				for ( ; position + 3 <= count; position += 3 )
				{
					const uint32_t a = indexAt(position);
					const uint32_t b = indexAt(position + 1);
					const uint32_t c = indexAt(position + 2);

					if ( a < n && b < n && c < n )
					{
						addTriangle(base + a, base + b, base + c);
					}
					else
					{
						collect(a);
						collect(b);
						collect(c);
					}
				}

				for ( ; position < count; ++position )
				{
					collect(indexAt(position));
				}
			};

			/* Unsigned integer indices of a dense accessor are read in place, in one run; the others (Draco, sparse, other
			 * component types) are converted first. */
			const auto & indexAccessor = document.accessors[*primitive.indices];
			const auto stored = primitive.draco ? DenseElements{} : denseElements(document, meshoptCache, *primitive.indices);
			const auto inPlace = [&] <typename component_t> () {
				assemble(indexAccessor.count, [&stored] (uint64_t position) {
					component_t index;
					std::memcpy(&index, stored.first + position * stored.stride, sizeof(index));

					return uint32_t{index};
				});

				return true;
			};
			bool indicesRead = true;

			switch ( stored.first != nullptr ? static_cast< ComponentType >(indexAccessor.componentType) : ComponentType::Float )
			{
				case ComponentType::UnsignedByte :
					indicesRead = inPlace.template operator()< uint8_t >();
					break;

				case ComponentType::UnsignedShort :
					indicesRead = inPlace.template operator()< uint16_t >();
					break;

				case ComponentType::UnsignedInt :
					indicesRead = inPlace.template operator()< uint32_t >();
					break;

				default :
					indicesRead = readDracoAwareIndices(document, primitive, dracoCache, meshoptCache, [&assemble] (const uint32_t * indices, uint64_t count) {
						assemble(count, [indices] (uint64_t position) { return indices[position]; });
					});
					break;
			}

			return indicesRead && readable;
		}
	}

	bool
	isTrianglePrimitive (const Primitive & primitive) noexcept
	{
		return primitive.mode == 4 && primitive.attribute("POSITION").has_value();
	}

	bool
	materialSamplesSecondarySet (const Material & material) noexcept
	{
		static constexpr std::array< std::string_view, 12 > Counted{
			"pbrMetallicRoughness.baseColorTexture", "pbrMetallicRoughness.metallicRoughnessTexture", "normalTexture", "occlusionTexture", "emissiveTexture",
			"KHR_materials_sheen.sheenColorTexture", "KHR_materials_sheen.sheenRoughnessTexture", "KHR_materials_clearcoat.clearcoatTexture",
			"KHR_materials_clearcoat.clearcoatRoughnessTexture", "KHR_materials_clearcoat.clearcoatNormalTexture", "KHR_materials_specular.specularTexture",
			"KHR_materials_specular.specularColorTexture"
		};

		return std::any_of(Counted.begin(), Counted.end(), [&material] (std::string_view place) {
			const auto found = material.textures.find(place);

			return found != material.textures.end() && found->second.effectiveTexCoord() == 1;
		});
	}

	void
	describeMeshes (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset)
	{
		asset.meshes.resize(document.meshes.size());
		std::vector< uint8_t > secondarySet;
		secondarySet.reserve(document.materials.size());

		for ( const auto & material : document.materials )
		{
			secondarySet.push_back(materialSamplesSecondarySet(material) ? 1 : 0);
		}

		DracoPrimitiveCache dracoCache;

		for ( size_t meshIndex = 0; meshIndex < document.meshes.size(); ++meshIndex )
		{
			const auto & mesh = document.meshes[meshIndex];
			auto & entry = asset.meshes[meshIndex];
			entry.geometryKey = buildResourceKey(prefix, "Geometry/", mesh.name, meshIndex);
			entry.meshKey = buildResourceKey(prefix, "Mesh/", mesh.name, meshIndex);

			const auto fallBack = [&asset, &entry] {
				asset.allMeshesValid = false;
				entry.shape.reset();
				entry.hasTangents = entry.hasVertexColors = entry.usesSecondaryUVs = false;
			};

			/* Step: the totals, in 64 bits, before anything is sized on them. */
			const auto totals = countMesh(document, mesh, dracoCache);

			if ( totals.vertices == 0 || totals.triangles == 0 )
			{
				TraceWarning{TracerTag} << "Mesh '" << mesh.name << "' has no valid triangle primitives, using default.";
				fallBack();

				continue;
			}

			if ( totals.dracoMismatch )
			{
				TraceError{TracerTag} << "Mesh '" << mesh.name << "' could not be read (compressed geometry failed to decode, an accessor had no data source, or an index past its primitive's vertices), using default.";
				fallBack();

				continue;
			}

			if ( totals.vertices > MaxMeshVertices || totals.vertices > MaxMeshVertexBytes / sizeof(ShapeType::Vertex) || totals.triangles > MaxMeshVertices )
			{
				TraceError{TracerTag} << "Mesh '" << mesh.name << "' gathers " << totals.vertices << " vertices and " << totals.triangles << " triangles, beyond what one mesh may hold, using default.";
				fallBack();

				continue;
			}

			/* Step: mesh-wide facts. */
			const auto facts = meshFacts(mesh, secondarySet);

			if ( facts.someTangents )
			{
				TraceWarning{TracerTag} << "Mesh '" << mesh.name << "': only some primitives declare TANGENT — recomputing tangents for the whole mesh, the authored ones are discarded.";
			}

			/* Step: the shape. */
			auto shape = std::make_shared< ShapeType >();
			bool readable = true;
			uint64_t maxJoint = 0;
			bool hasJoints = false;
			MeshBounds bounds;
			bounds.predict(document, mesh, options.scale);

			shape->build([&] (std::vector< ShapeType::Group > & groups, ShapeType::VertexArray & vertices, ShapeType::TriangleArray & triangles) {
				/* Reserved once, whole, and filled in order (the vertices by readPrimitive()): a large mesh's arrays come on
				 * huge pages, from the memory of the shapes released before it when there is any. */
				vertices.reserve(totals.vertices);
				triangles.reserve(totals.triangles);

				if ( facts.hasVertexColors )
				{
					shape->vertexColors().assign(totals.vertices, ShapeType::Color{1.0F, 1.0F, 1.0F, 1.0F});
				}

				ShapeType::Triangle prototype;
				uint64_t base = 0;
				bool first = true;

				for ( const auto & primitive : mesh.primitives )
				{
					if ( !isTrianglePrimitive(primitive) )
					{
						continue;
					}

					if ( !first )
					{
						groups.emplace_back(static_cast< uint32_t >(triangles.size()), 0);
					}

					first = false;
					const bool finiteBefore = bounds.finite();
					readable = readPrimitive(document, primitive, facts, secondarySet, options, base, prototype, vertices, shape->vertexColors(), triangles, bounds, groups.back().second, maxJoint, hasJoints, dracoCache, *asset.meshoptCache) && readable;

					/* An infinite vertex has no place to be drawn or framed: the first primitive to bring one is named. */
					if ( finiteBefore && !bounds.finite() )
					{
						TraceError{TracerTag} << "The POSITION accessor #" << *primitive.attribute("POSITION") << " of mesh '" << mesh.name << "' holds a position that is infinite or NaN (or that the scale " << options.scale << " takes past the float range), refusing the mesh.";
						readable = false;
					}
					base += document.accessors[*primitive.attribute("POSITION")].count;
				}

				return true;
			}, true, false, false);
			bounds.apply(document, *asset.meshoptCache, options.scale, *shape);

			if ( hasJoints )
			{
				auto & stored = asset.meshMaxJoints[meshIndex];
				stored = std::max(stored, maxJoint);
			}

			if ( !readable )
			{
				TraceError{TracerTag} << "Mesh '" << mesh.name << "' could not be read (compressed geometry failed to decode, an accessor had no data source, or an index past its primitive's vertices), using default.";
				fallBack();

				continue;
			}

			if ( shape->triangles().empty() )
			{
				TraceWarning{TracerTag} << "Generated shape is invalid for mesh '" << mesh.name << "', using default.";
				fallBack();

				continue;
			}

			if ( facts.computeNormals )
			{
				shape->computeTriangleNormal(false);
				shape->computeVertexNormal();
			}

			entry.shape = std::move(shape);
			entry.hasTangents = facts.hasTangents;
			entry.hasVertexColors = facts.hasVertexColors;
			entry.usesSecondaryUVs = facts.usesSecondaryUVs;
		}

		if ( dracoCache.size() != 0 )
		{
			TraceInfo{TracerTag} << "Decoded " << dracoCache.size() << " Draco-compressed primitive bitstream(s).";
		}
	}
}
